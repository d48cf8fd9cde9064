// Starting a child process that announces its address on standard output, and
// making sure it does not outlive the test process.
import { spawn, type ChildProcess, type SpawnOptions } from 'node:child_process';

const running = new Set<ChildProcess>();
process.once('exit', () => {
  for (const child of running) child.kill('SIGKILL');
});

export interface Announced {
  child: ChildProcess;
  /** The first match of `pattern` on standard output. */
  match: RegExpExecArray;
  /** Standard output and error so far, for failure messages. */
  output(): string;
  stop(): Promise<void>;
}

/** Spawns `command` and waits (up to `timeoutMs`) for a line of its standard output that matches `pattern`. */
export function spawnAnnounced(
  command: string,
  args: readonly string[],
  pattern: RegExp,
  options: SpawnOptions & { timeoutMs?: number } = {},
): Promise<Announced> {
  const child = spawn(command, args, { ...options, stdio: ['ignore', 'pipe', 'pipe'] });
  running.add(child);
  let text = '';
  const output = () => text;
  const exited = new Promise<void>((resolve) => child.once('exit', () => resolve()));
  child.stderr!.on('data', (d: Buffer) => (text += d.toString()));
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
    const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
    await exited;
    clearTimeout(timer);
    running.delete(child);
  };
  return new Promise((resolve, reject) => {
    let done = false;
    const fail = (why: string) => {
      if (done) return;
      done = true;
      void stop();
      reject(new Error(`${command} ${why}\n${text}`));
    };
    const timer = setTimeout(() => fail(`did not announce itself within ${options.timeoutMs ?? 60_000} ms`), options.timeoutMs ?? 60_000);
    child.once('error', (e) => fail(`failed to start: ${e.message}`));
    child.once('exit', (code, signal) => fail(`exited (${code ?? signal}) before announcing itself`));
    child.stdout!.on('data', (d: Buffer) => {
      text += d.toString();
      const match = pattern.exec(text);
      if (match && !done) {
        done = true;
        clearTimeout(timer);
        resolve({ child, match, output, stop });
      }
    });
  });
}
