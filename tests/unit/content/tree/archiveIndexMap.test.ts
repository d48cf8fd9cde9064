import { describe, expect, it } from 'vitest';
import { ArchiveIndexMap } from '../../../../ui/content/tree/archiveIndexMap.ts';
import { bytesToHex } from '../../../../ui/content/bytes/bytes.ts';

/** A 16-byte key of its own for each number. */
function keyOf(n: number): Uint8Array {
  const key = new Uint8Array(16);
  for (let i = 0; i < 16; i++) key[i] = Math.imul(n + 1, 0x9e3779b1 + i) >>> (i % 24);
  return key;
}

type Member = [key: Uint8Array, archive: number, offset: number, size: number];

function filed(map: ArchiveIndexMap, members: readonly Member[]): ArchiveIndexMap {
  for (const [key, archive, offset, size] of members) map.setMember(key, 0, key.length, archive, offset, size);
  map.trim();
  return map;
}

/** Every lookup the session makes, for each member's prefix. */
function lookups(map: ArchiveIndexMap, members: readonly Member[]) {
  return members.map(([key]) => {
    const prefix = bytesToHex(key, 0, 9);
    return [map.get(prefix), map.wholeKeys.get(prefix)];
  });
}

describe('archive index map columns', () => {
  const members: Member[] = Array.from({ length: 5_000 }, (_, i) => [keyOf(i), i % 7, i * 3, i + 1]);

  it.each([
    ['no room reserved', (map: ArchiveIndexMap) => map],
    ['room for fewer members than come', (map: ArchiveIndexMap) => (map.reserve(16, 1_500), map)],
    ['room for all of them', (map: ArchiveIndexMap) => (map.reserve(16, members.length), map)],
    ['room for many more', (map: ArchiveIndexMap) => (map.reserve(16, 40_000), map)],
    ['room asked for beyond what can be held', (map: ArchiveIndexMap) => (map.reserve(16, 2 ** 40), map)],
    ['room reserved twice, the second time less', (map: ArchiveIndexMap) => (map.reserve(16, 3_000), map.reserve(16, 10), map)],
  ])('gives the same lookups with %s', (_, prepare) => {
    const map = filed(prepare(new ArchiveIndexMap()), members);
    expect(map.size).toBe(members.length);
    expect(map.wholeKeys.size).toBe(members.length);
    expect(lookups(map, members)).toEqual(
      members.map(([key, archiveIndex, offset, size]) => [{ archiveIndex, offset, size }, bytesToHex(key, 0, 16)]),
    );
  });

  it('keeps archive ordinals past 16 bits, and the later batch, however many members were filed before', () => {
    const early: Member[] = Array.from({ length: 3_000 }, (_, i) => [keyOf(i), i % 2001, i, 1]);
    const shared = keyOf(99_999);
    const map = filed(new ArchiveIndexMap(12), [
      ...early,
      [shared, 70_000 * 12, 5, 6],
      [keyOf(100_000), 65_536, 7, 8],
      [shared, 12, 9, 10],
    ]);
    expect(lookups(map, [...early.slice(0, 2), [shared, 0, 0, 0], [keyOf(100_000), 0, 0, 0]]).map(([entry]) => entry)).toEqual([
      { archiveIndex: 0, offset: 0, size: 1 },
      { archiveIndex: 1, offset: 1, size: 1 },
      { archiveIndex: 840_000, offset: 5, size: 6 },
      { archiveIndex: 65_536, offset: 7, size: 8 },
    ]);
  });
});
