import { afterEach, describe, expect, it, vi } from 'vitest';
import { byteWidthFor, TvfsParser } from '../../../../ui/content/index.ts';
import { bytes, folder, hex, key, node, spans, tvfs, u32be } from '../build.ts';

const K1 = key(0x10, 9);
const K2 = key(0x20, 9);
// Two records of 9-byte EKeys; span lists for each at VFS offsets 0 and 10.
const cftTable = bytes(K1, K2);
const vfsTable = bytes(spans([[5, 0]]), spans([[7, 9]]));
const manifest = (pathTable: Uint8Array, extra: Partial<Parameters<typeof tvfs>[0]> = {}) =>
  tvfs({ pathTable, vfsTable, cftTable, ...extra });
const paths = (data: Uint8Array, vfsEKeys = new Set<string>()) => new TvfsParser(data, vfsEKeys).collectFiles().map((entry) => entry.path);

afterEach(() => vi.restoreAllMocks());

describe('TvfsParser header', () => {
  it.each([
    ['a BLTE container', bytes('BLTE', u32be(0)), 'Bad TVFS signature: 0x424c5445'],
    ['an empty manifest', new Uint8Array(0), 'Bad TVFS signature: 0x0'],
  ])('refuses %s', (_, data, message) => {
    expect(() => new TvfsParser(data, new Set())).toThrowError(message);
  });

  it.each([
    [[1, 0, 0, 0], true, '[TVFS] flags=0x1 INCLUDE_CKEY=true ekeySize=9 cftOffsSize=1 cftTableSize=18'],
    [[0, 0, 0, 1], false, '[TVFS] flags=0x1000000 INCLUDE_CKEY=false ekeySize=9 cftOffsSize=1 cftTableSize=18'],
  ])('reads the flags %j little-endian', (flagBytes, includeCKey, line) => {
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    const data = manifest(new Uint8Array(0));
    data.set(flagBytes, 8);
    const parser = new TvfsParser(data, new Set());
    expect(parser.cftEKeyOffset).toBe(includeCKey ? 9 : 0);
    expect(log).toHaveBeenCalledWith(line);
  });

  it.each([
    [0, 1],
    [255, 1],
    [256, 2],
    [65535, 2],
    [65536, 3],
    [16777215, 3],
    [16777216, 4],
  ])('byteWidthFor(%i) is %i', (n, width) => expect(byteWidthFor(n)).toBe(width));
});

describe('TvfsParser walk', () => {
  it.each([
    ['a top-level name drops its separator before', node('abc', 0, true), ['abc']],
    ['a name in a folder gets one', folder('dir', node('abc', 0, true)), ['dir/abc']],
    [
      'a folder with a separator after and children with separators before',
      bytes(3, 'dir', 0, 0xff, u32be(0x80000000 + 4 + 10), node('x', 0, true), 0),
      ['dir//x'],
    ],
    ['backslashes in names become "/"', node('a\\b', 10), ['a/b']],
    [
      'a folder whose name decodes to nothing gives no separator to the names below it',
      bytes(folder('\uFEFF', node('x', 0, true)), folder('\uFEFFd', node('y', 10, true))),
      ['x', 'd/y'],
    ],
    ['a folder value of 0x80000004 has no children', bytes(folder('empty', new Uint8Array(0)), node('f', 0)), ['f']],
    ['a folder value of 0x80000000 moves back into its own value', bytes(node('x', 0), 0xff, u32be(0x80000000), node('y', 10)), ['x']],
    ['an entry without a node value belongs to no path', bytes(1, 'a', 1, 'b', 0xff, u32be(0)), ['b']],
    ['a node value within the last four bytes stops the level', bytes(node('x', 0), 1, 'y', 0xff, 0, 0), ['x']],
    ['a file node past the VFS table is skipped', bytes(node('x', 20), node('y', 10)), ['y']],
  ])('%s', (_, pathTable, expected) => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    expect(paths(manifest(pathTable))).toEqual(expected);
  });

  it('keeps the entries before a path table that runs past the end of the data', () => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    const data = manifest(bytes(node('x', 0), node('y', 10)));
    data.set(u32be(1_000_000), 16); // pathTableSize
    expect(paths(data)).toEqual(['x', 'y']);
  });

  it('reports nesting deeper than it follows as a failure, not a stack overflow', () => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    let nested = node('f', 0);
    for (let depth = 0; depth < 2000; depth++) nested = folder('d', nested);
    expect(() => paths(manifest(nested))).toThrowError(/nested deeper/);
  });

  it('refuses a path longer than any real one instead of spelling it out for every file below it', () => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    // Four folders of 254-byte names hold a path of 1019 characters; a fifth would pass 1024.
    const files = bytes(...Array.from({ length: 1000 }, () => node('f', 0, true)));
    const under = (depth: number) => {
      let nested = files;
      for (let level = 0; level < depth; level++) nested = folder('n'.repeat(254), nested, true);
      return nested;
    };
    const fits = paths(manifest(bytes(under(4), node('x', 0))));
    expect(fits).toHaveLength(1001);
    expect(fits[0]).toHaveLength(4 * 255 + 1);
    expect(() => paths(manifest(under(5)))).toThrowError('TVFS path longer than 1024 characters');
  });
});

describe('TvfsParser entries', () => {
  const parse = (data: Uint8Array, vfsEKeys = new Set<string>()) => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    return new TvfsParser(data, vfsEKeys).collectFiles();
  };

  it("sums the sizes of all spans and takes the first span's EKey", () => {
    const vfs = bytes(
      spans([
        [10, 9],
        [20, 0],
        [30, 0],
      ]),
    );
    const [entry] = parse(tvfs({ pathTable: node('f', 0), vfsTable: vfs, cftTable }));
    expect(entry).toMatchObject({ path: 'f', size: 60, ekeyHex: hex(K2), ckeyHex: hex(K2), subEKey: hex(K2) });
    expect(entry.ekey).toEqual(K2);
  });

  it.each([
    [0, 0],
    [225, 0],
    [224, 1],
  ])('a span count of %i yields %i entries', (count, found) => {
    const list = spans(Array.from({ length: Math.max(count, 1) }, () => [1, 0] as [number, number]));
    list[0] = count;
    expect(parse(tvfs({ pathTable: node('f', 0), vfsTable: list, cftTable }))).toHaveLength(found);
  });

  it('reads the CKey before the EKey when INCLUDE_CKEY is set', () => {
    const [entry] = parse(tvfs({ flags: 1, pathTable: node('f', 0), vfsTable: spans([[3, 0]]), cftTable }));
    expect(entry).toMatchObject({ ckeyHex: hex(K1), ekeyHex: hex(K2) });
  });

  it('fails the manifest when a CKey runs past the end of the data', () => {
    const data = tvfs({ flags: 1, pathTable: node('f', 0), vfsTable: spans([[3, 9]]), cftTable: K1 });
    expect(() => parse(data)).toThrowError(/content key/);
  });

  it('cuts an EKey at the end of the data and keeps the entry', () => {
    const data = tvfs({ pathTable: node('f', 0), vfsTable: spans([[3, 5]]), cftTable: K1 });
    const [entry] = parse(data);
    expect(entry.ekeyHex).toBe(hex(K1.subarray(5)));
  });

  it.each([
    ['the first 18 hex digits', (ekeyHex: string) => ekeyHex.slice(0, 18)],
    ['the whole EKey', (ekeyHex: string) => ekeyHex],
  ])('marks a sub-manifest by %s', (_, form) => {
    const longKey = key(0x40, 16);
    const data = tvfs({
      ekeySize: 16,
      pathTable: bytes(node('sub', 0), node('plain', 10)),
      vfsTable: bytes(spans([[1, 0]]), spans([[1, 16]])),
      cftTable: bytes(longKey, key(0x50, 16)),
    });
    const entries = parse(data, new Set([form(hex(longKey))]));
    expect(entries.map((e) => [e.path, e.isSubTVFS])).toEqual([
      ['sub', true],
      ['plain', false],
    ]);
  });

  it('walks again from the start on a second collectFiles', () => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    const parser = new TvfsParser(manifest(bytes(node('x', 0), node('y', 10))), new Set());
    parser.collectFiles();
    expect(parser.collectFiles().map((e) => e.path)).toEqual(['x', 'y']);
  });

  it('reads names as UTF-8', () => {
    expect(parse(manifest(node('größe', 0))).map((e) => e.path)).toEqual(['größe']);
  });
});
