import { describe, expect, it } from 'vitest';
import { TreeHold } from '../../../ui/components/shared/treeHold.ts';
import { folder } from './fixtures.ts';

type Step = 'hold' | 'release first' | 'release again' | 'release last' | 'drop';

/** Runs the steps on a hold of a small tree; says after each whether the tree still has its files. */
function whole(steps: readonly Step[]): boolean[] {
  const root = folder({ maps: { 'a.blp': 1 }, 'b.txt': 1 });
  const hold = new TreeHold(root);
  const releases: Array<() => void> = [];
  return steps.map((step) => {
    if (step === 'hold') releases.push(hold.hold());
    else if (step === 'drop') hold.drop();
    else if (step === 'release last') releases.at(-1)!();
    else releases[0]();
    return root.files.size === 1 && root.children.get('maps')?.files.size === 1;
  });
}

describe('TreeHold', () => {
  it.each<[string, Step[], boolean[]]>([
    ['a drop without holders empties at once', ['drop'], [false]],
    ['a release without a drop keeps the tree', ['hold', 'release first'], [true, true]],
    ['a drop while held waits for the release', ['hold', 'drop', 'release first'], [true, true, false]],
    ['two holders: the last release empties', ['hold', 'hold', 'drop', 'release first', 'release last'], [true, true, true, true, false]],
    ['a release counts once', ['hold', 'hold', 'drop', 'release first', 'release again'], [true, true, true, true, true]],
  ])('%s', (_, steps, expected) => expect(whole(steps)).toEqual(expected));

  it('lets go when the work fails, and passes its failure on', async () => {
    const root = folder({ 'a.txt': 1 });
    const hold = new TreeHold(root);
    const run = hold.during(() => Promise.reject(new Error('host gone')));
    hold.drop();
    expect(root.files.size).toBe(1);
    await expect(run).rejects.toThrow('host gone');
    expect(root.files.size).toBe(0);
  });
});
