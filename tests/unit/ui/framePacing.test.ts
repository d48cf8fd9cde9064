import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { oncePerFrame } from '../../../ui/components/shared/framePacing.ts';

describe('oncePerFrame', () => {
  let frames: Map<number, FrameRequestCallback>;
  let nextId: number;
  const drawFrame = () => {
    const due = [...frames.values()];
    frames.clear();
    for (const callback of due) callback(0);
  };

  beforeEach(() => {
    frames = new Map();
    nextId = 1;
    vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => (frames.set(nextId, callback), nextId++));
    vi.stubGlobal('cancelAnimationFrame', (id: number) => frames.delete(id));
  });
  afterEach(() => vi.unstubAllGlobals());

  it('passes the first value at once and then the last of each frame', () => {
    const shown: string[] = [];
    const pacing = oncePerFrame((label: string) => shown.push(label));
    pacing.push('maps (0/40)');
    expect(shown).toEqual(['maps (0/40)']);
    for (let i = 1; i <= 5; i++) pacing.push(`maps (${i}/40)`);
    expect([shown, frames.size]).toEqual([['maps (0/40)'], 1]);
    drawFrame();
    pacing.push('maps (6/40, 1 err)');
    drawFrame();
    drawFrame();
    expect(shown).toEqual(['maps (0/40)', 'maps (5/40)', 'maps (6/40, 1 err)']);
  });

  it('drops a value still waiting when cancelled', () => {
    const shown: string[] = [];
    const pacing = oncePerFrame((label: string) => shown.push(label));
    pacing.push('a');
    pacing.push('b');
    pacing.cancel();
    drawFrame();
    expect([shown, frames.size]).toEqual([['a'], 0]);
  });
});
