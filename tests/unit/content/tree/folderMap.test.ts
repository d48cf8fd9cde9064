// A folder's map of sub-folders answers as the Map it stands for, given the same steps.
import { describe, expect, it } from 'vitest';
import { FolderMap } from '../../../../ui/content/tree/folderMap.ts';

/** A small deterministic sequence, so that a failure can be replayed. */
function numbers(seed: number): () => number {
  let state = seed;
  return () => {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    return state >>> 8;
  };
}

function expectSame(map: FolderMap<number>, model: Map<string, number>): void {
  expect(map.size).toBe(model.size);
  expect([...map]).toEqual([...model]);
  expect([...map.keys()]).toEqual([...model.keys()]);
  expect([...map.values()]).toEqual([...model.values()]);
  expect([...map.entries()]).toEqual([...model.entries()]);
  const visited: unknown[] = [];
  map.forEach((value, name, owner) => visited.push([name, value, owner === map]));
  expect(visited).toEqual([...model].map(([name, value]) => [name, value, true]));
}

describe('FolderMap', () => {
  it.each([
    ['a few names, looked at one by one', 6],
    ['many names, found through the index', 300],
  ])('answers as a Map does over random steps, letting go of its index now and then: %s', (_, nameCount) => {
    const next = numbers(nameCount);
    const map = new FolderMap<number>();
    const model = new Map<string, number>();
    const names = Array.from({ length: nameCount }, (_, i) => [`d${i}`, `D${i}`, `Ω${i}`][i % 3]);
    for (let step = 0; step < 4000; step++) {
      const name = names[next() % names.length];
      const roll = next() % 20;
      if (roll < 10) {
        expect(map.set(name, step)).toBe(map);
        model.set(name, step);
      } else if (roll < 14) expect(map.delete(name)).toBe(model.delete(name));
      else if (roll < 19) expect([map.has(name), map.get(name)]).toEqual([model.has(name), model.get(name)]);
      else map.releaseIndex();
      if (step % 500 === 0) expectSame(map, model);
    }
    expectSame(map, model);
    map.clear();
    model.clear();
    expectSame(map, model);
    map.set('again', 1);
    expect(map.get('again')).toBe(1);
  });

  it('replaces a present name in place, and puts a name set again after removal last', () => {
    const map = new FolderMap<number>();
    for (const [name, value] of [
      ['a', 1],
      ['b', 2],
      ['c', 3],
      ['a', 4],
    ] as const)
      map.set(name, value);
    map.delete('b');
    map.set('b', 5);
    expect([...map]).toEqual([
      ['a', 4],
      ['c', 3],
      ['b', 5],
    ]);
    expect(new Map(map)).toEqual(
      new Map([
        ['a', 4],
        ['c', 3],
        ['b', 5],
      ]),
    );
  });
});
