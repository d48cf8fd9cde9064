import { describe, expect, it } from 'vitest';
import { HexKeyMap } from '../../../../ui/content/bytes/hexKeyMap.ts';
import { hex } from '../build.ts';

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

  // Keys of every width up to the prefix's, few distinct first bytes so that probes collide,
  // and enough of them that the slot table and the records grow several times.
  function randomPairs(keyBytes: number, valueBytes: number, count: number): Array<[Uint8Array, Uint8Array]> {
    let seed = keyBytes * 131 + valueBytes + 1;
    const next = () => (seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) >>> 24;
    const distinct = Math.min(count / 2, 256 ** keyBytes);
    const keys = Array.from({ length: distinct }, (_, n) => Uint8Array.from({ length: keyBytes }, (_, i) => (i === 0 ? n & 3 : next())));
    return Array.from({ length: count }, (_, n) => [keys[(n * 7) % distinct], Uint8Array.from({ length: valueBytes }, () => next())]);
  }

  it.each([1, 2, 3, 4, 5, 6, 7, 8, 9].flatMap((keyBytes) => [0, 1, 9, 16].map((valueBytes) => [keyBytes, valueBytes])))(
    'with keys of %i bytes and values of %i bytes holds what a Map holds, before and after trim',
    (keyBytes, valueBytes) => {
      const pairs = randomPairs(keyBytes, valueBytes, 3000);
      const reference = new Map(pairs.map(([k, v]) => [hex(k), hex(v)]));
      const map = filled(pairs, keyBytes, valueBytes);
      for (const stage of ['grown', 'trimmed']) {
        if (stage === 'trimmed') map.trim();
        expect(map.size).toBe(reference.size);
        expect([...map]).toEqual([...reference]);
        for (const [k, v] of reference) expect(map.get(k)).toBe(v);
        expect(map.has('ff'.repeat(keyBytes - 1) + 'fe')).toBe(reference.has('ff'.repeat(keyBytes - 1) + 'fe'));
      }
    },
  );

  it.each([
    [9, 16],
    [9, 9],
    [9, 4],
    [0, 16],
  ])('keyed by the first %i bytes of values of %i bytes, is the Map of prefix to the last value under it', (keyBytes, valueBytes) => {
    const pairs = randomPairs(valueBytes, 0, 4000);
    // Values that share their prefix with an earlier one, so that a later value replaces it.
    const values = pairs.map(([value], n) => (n % 3 === 0 ? value : Uint8Array.from(value, (byte, i) => (i < keyBytes ? byte : byte ^ n))));
    const prefix = Math.min(keyBytes, valueBytes);
    const reference = new Map(values.map((value) => [hex(value.subarray(0, prefix)), hex(value)]));
    const map = HexKeyMap.keyedByValuePrefix(keyBytes, valueBytes, 1);
    for (const value of values) map.setValue(value, 0);
    map.trim();
    const crossed = HexKeyMap.fromParts(structuredClone(map.parts()));
    for (const read of [map, crossed]) {
      expect(read.keyBytes).toBe(prefix);
      expect([...read]).toEqual([...reference]);
      for (const [k, v] of reference) expect(read.get(k)).toBe(v);
    }
  });

  it('keyed by its values, refuses a key and value given apart', () => {
    const map = HexKeyMap.keyedByValuePrefix(9, 16);
    expect(() => map.setBytes(new Uint8Array(9), 0, new Uint8Array(16), 0)).toThrow();
    expect(map.size).toBe(0);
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
