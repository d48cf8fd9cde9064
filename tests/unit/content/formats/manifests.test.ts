import { describe, expect, it } from 'vitest';
import { parseDownloadManifest, parseEncodingManifest } from '../../../../ui/content/index.ts';
import { bytes, downloadManifest, encodingManifest, hex, key, record, u32be, zeros } from '../build.ts';

const mapOf = (map: ReadonlyMap<string, string>) => Object.fromEntries(map);
const short = (k: Uint8Array) => hex(k).slice(0, 18);

describe('parseEncodingManifest', () => {
  const [c1, c2, c3, e1, e2, e3] = [1, 2, 3, 101, 102, 103].map((seed) => key(seed));

  it('maps each short CKey to the short form of its first EKey, page by page', () => {
    const data = encodingManifest([[record(c1, e1, e2, e3), record(c2, e2)], [record(c3, e3)]]);
    expect(mapOf(parseEncodingManifest(data))).toEqual({ [short(c1)]: short(e1), [short(c2)]: short(e2), [short(c3)]: short(e3) });
  });

  it('reads the next page from its own start after a page that begins with padding', () => {
    const data = encodingManifest([[zeros(40), record(c1, e1)], [record(c2, e2)]]);
    expect(mapOf(parseEncodingManifest(data))).toEqual({ [short(c2)]: short(e2) });
  });

  it('keeps the later of two records whose CKeys agree in their first 9 bytes', () => {
    const twin = c1.slice();
    twin[15] ^= 0xff;
    const data = encodingManifest([[record(c1, e1), record(twin, e2)]]);
    expect(mapOf(parseEncodingManifest(data))).toEqual({ [short(c1)]: short(e2) });
  });

  it("goes on at the next page when a record's further EKeys run past its page", () => {
    // 980 bytes of records, then one with two EKeys: room for its first EKey, not its second.
    const fill = [record(key(200), ...Array.from({ length: 48 }, () => e3)), ...[11, 12, 13, 14, 15].map((s) => record(key(s), e3))];
    const straddling = record(c1, e1, e2).subarray(0, 1024 - 980);
    const map = parseEncodingManifest(encodingManifest([[...fill, straddling], [record(c2, e2)]]));
    expect(map.size).toBe(8);
    expect([map.get(short(c1)), map.get(short(c2))]).toEqual([short(e1), short(e2)]);
  });

  it.each([
    ['version 2', encodingManifest([[record(c1, e1)]], { version: 2 })],
    ['a wrong magic', bytes('EM', 1, zeros(40))],
    ['no data', new Uint8Array(0)],
  ])('gives an empty map for %s', (_, data) => expect(parseEncodingManifest(data).size).toBe(0));

  it("fails when a record's first EKey runs past the end of the data", () => {
    const data = encodingManifest([[record(c1, e1)]]);
    const headerAndIndex = 22 + 4 + 32;
    expect(() => parseEncodingManifest(data.subarray(0, headerAndIndex + 6 + 16 + 8))).toThrowError(/past the end/);
  });
});

describe('parseDownloadManifest', () => {
  const keys = [key(1), key(2), key(3)];
  const expected = Object.fromEntries(keys.map((k) => [short(k), hex(k)]));

  it.each([
    ['version 1, entries from offset 11', downloadManifest(1, keys)],
    ['version 2 with 2 flag bytes and checksums, entries from offset 12', downloadManifest(2, keys, { checksum: true, flagBytes: 2 })],
    ['version 3, entries from offset 16', downloadManifest(3, keys, { flagBytes: 1 })],
    ['version 7, read as version 3', downloadManifest(7, keys)],
  ])('reads %s', (_, data) => expect(mapOf(parseDownloadManifest(data))).toEqual(expected));

  it('stops after the last whole entry when the count claims more', () => {
    const data = downloadManifest(1, keys, { count: 1000 });
    expect(parseDownloadManifest(data.subarray(0, data.length - 1)).size).toBe(2);
  });

  it.each([
    ['a wrong magic', bytes('DM', 1, 16, 0, u32be(1), zeros(30))],
    ['no data', new Uint8Array(0)],
  ])('gives an empty map for %s', (_, data) => expect(parseDownloadManifest(data).size).toBe(0));
});
