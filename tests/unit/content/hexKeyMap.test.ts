import { describe, expect, it } from 'vitest';
import { HexKeyMap } from '../../../ui/content/hexKeyMap.ts';
import { hex } from './build.ts';

function filled(pairs: Array<[Uint8Array, Uint8Array]>, keyBytes: number, valueBytes: number) {
  const map = new HexKeyMap(keyBytes, valueBytes, 1);
  for (const [k, v] of pairs) map.setBytes(k, 0, v, 0);
  return map;
}

describe('HexKeyMap', () => {
  it('behaves like a Map of hex texts: later values replace in place, order is first insertion', () => {
    let seed = 7;
    const next = () => (seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) >>> 24;
    const reference = new Map<string, string>();
    const pairs: Array<[Uint8Array, Uint8Array]> = [];
    for (let i = 0; i < 5000; i++) {
      // Few distinct first bytes and repeated keys: collisions and replacements both happen.
      const k = Uint8Array.from([next() & 7, next() & 3, (i % 1500) & 0xff, (i % 1500) >> 8, 1, 2, 3, 4, 5]);
      const v = Uint8Array.from({ length: 16 }, () => next());
      pairs.push([k, v]);
      reference.set(hex(k), hex(v));
    }
    const map = filled(pairs, 9, 16);
    map.trim();
    expect(map.size).toBe(reference.size);
    expect([...map]).toEqual([...reference]);
    expect([...map.keys()]).toEqual([...reference.keys()]);
    for (const [k, v] of reference) expect(map.get(k)).toBe(v);
  });

  it.each([
    ['an upper-case text', (k: string) => k.toUpperCase()],
    ['a longer text', (k: string) => `${k}00`],
    ['a shorter text', (k: string) => k.slice(0, 16)],
    ['a text that is not hex', (k: string) => `${k.slice(0, 16)}zz`],
  ])('finds nothing for %s', (_, change) => {
    const key = Uint8Array.from([0xab, 0xcd, 0xef, 1, 2, 3, 4, 5, 6]);
    const map = filled([[key, Uint8Array.from([9])]], 9, 1);
    expect(map.get(hex(key))).toBe('09');
    expect(map.get(change(hex(key)))).toBeUndefined();
    expect(map.has(change(hex(key)))).toBe(false);
  });

  it('holds one entry under the empty text for keys of no bytes', () => {
    const map = filled(
      [
        [new Uint8Array(0), Uint8Array.from([1])],
        [new Uint8Array(0), Uint8Array.from([2])],
      ],
      0,
      1,
    );
    expect([...map]).toEqual([['', '02']]);
  });
});
