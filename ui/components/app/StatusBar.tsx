import type { ProgressRecord } from '../../content/index.ts';

interface StatusBarProps {
  loading: ProgressRecord | null;
  connected: boolean;
}

export function StatusBar({ loading, connected }: StatusBarProps) {
  const state = connected ? 'connected' : loading ? 'loading' : 'idle';
  return (
    <footer class="status-bar">
      <span class={`status-dot ${state}`} />
      <span>{loading ? loading.stage : connected ? 'Connected' : 'Disconnected'}</span>
    </footer>
  );
}
