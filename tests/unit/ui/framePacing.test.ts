import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { pacedUpdates } from '../../../ui/components/shared/framePacing.ts';

describe('pacedUpdates', () => {
  let frames: Map<number, FrameRequestCallback>;
  let nextId: number;
  const drawFrame = () => {
    const due = [...frames.values()];
    frames.clear();
    for (const callback of due) callback(0);
  };

  beforeEach(() => {
    vi.useFakeTimers();
    frames = new Map();
    nextId = 1;
    vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => (frames.set(nextId, callback), nextId++));
    vi.stubGlobal('cancelAnimationFrame', (id: number) => frames.delete(id));
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  it('passes the first value at once, then the last one at most once per gap, on a frame', () => {
    const shown: string[] = [];
    const pacing = pacedUpdates((label: string) => shown.push(label), 100);
    pacing.push('maps (0/40)');
    expect(shown).toEqual(['maps (0/40)']);
    for (let i = 1; i <= 5; i++) pacing.push(`maps (${i}/40)`);
    vi.advanceTimersByTime(99);
    drawFrame();
    expect(shown).toEqual(['maps (0/40)']);
    vi.advanceTimersByTime(1);
    expect(shown).toEqual(['maps (0/40)']);
    pacing.push('maps (6/40, 1 err)');
    drawFrame();
    expect(shown).toEqual(['maps (0/40)', 'maps (6/40, 1 err)']);
    pacing.push('maps (7/40, 1 err)');
    vi.advanceTimersByTime(100);
    drawFrame();
    expect(shown).toEqual(['maps (0/40)', 'maps (6/40, 1 err)', 'maps (7/40, 1 err)']);
  });

  it('drops a value still waiting when cancelled, before or after its gap', () => {
    const shown: string[] = [];
    const pacing = pacedUpdates((label: string) => shown.push(label), 100);
    pacing.push('a');
    pacing.push('b');
    pacing.cancel();
    vi.advanceTimersByTime(200);
    drawFrame();
    pacing.push('c');
    vi.advanceTimersByTime(200);
    pacing.cancel();
    drawFrame();
    expect([shown, frames.size]).toEqual([['a'], 0]);
  });
});
