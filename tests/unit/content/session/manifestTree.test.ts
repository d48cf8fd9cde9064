// Reading a manifest straight into a tree gives what listing its entries and building
// the tree of the plain ones gives: the same folders, files, keys and order.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { buildTree, buildTreeUnder, mergeTree, TvfsParser, type FolderNode } from '../../../../ui/content/index.ts';
import { readManifestTree } from '../../../../ui/content/session/manifestTree.ts';
import { bytes, folder, hex, key, node, spans, tvfs, u32be } from '../build.ts';
import { variants } from '../damaged.ts';

/** Folders and files in order, with every field of every file. */
function treeShape(at: FolderNode): unknown[] {
  return [
    ...[...at.children].map(([name, child]) => [`${name}/`, child.name, treeShape(child)]),
    ...[...at.files].map(([name, f]) => [name, f.name, f.size, f.ekeyHex, f.ckeyHex, hex(f.ekey)]),
  ];
}

/** What the connect made of a manifest before: every entry listed, then the plain ones built. */
function listedThenBuilt(data: Uint8Array, vfsEKeys: ReadonlySet<string>, mount: string) {
  const entries = new TvfsParser(data, vfsEKeys).collectFiles();
  return {
    tree: treeShape(
      buildTreeUnder(
        mount,
        entries.filter((e) => !e.isSubTVFS),
      ),
    ),
    subManifests: entries.filter((e) => e.isSubTVFS).map((e) => [e.path, e.subEKey, e.size]),
  };
}

function readStraight(data: Uint8Array, vfsEKeys: ReadonlySet<string>, mount: string) {
  const read = readManifestTree(new TvfsParser(data, vfsEKeys), mount);
  return { tree: treeShape(read.tree), subManifests: read.subManifests.map((e) => [e.path, e.subEKey, e.size]) };
}

afterEach(() => vi.restoreAllMocks());

const keys = bytes(key(0x10, 9), key(0x20, 9), key(0x30, 9), key(0x40, 9));
const twoSpans = bytes(
  spans([[5, 0]]),
  spans([[7, 9]]),
  spans([
    [3, 18],
    [4, 27],
  ]),
);
const layouts: Array<[string, Uint8Array]> = [
  ['files and folders', bytes(folder('Dir', bytes(node('a', 0, true), node('b', 10, true))), node('c', 20))],
  [
    'a name split into fragments',
    folder('dir', bytes(node('ab', 0x80000000 + 4 + 16), node('cd', 0), node('ef', 10), node('x', 20, true))),
  ],
  ['separators after folder names', bytes(3, 'dir', 0, 0xff, u32be(0x80000000 + 4 + 10), node('x', 0, true), 0)],
  ['backslashes and doubled separators', bytes(node('a\\\\b', 0), folder('/', node('c/', 10, true)), node('//', 20))],
  ['a path that normalizes to nothing', bytes(node('/', 0), node('f', 10), node('\\', 20))],
  ['the same path twice, and the same without case', bytes(node('f', 0), node('F', 10), node('f', 20))],
  ['a name fragment holding a separator', folder('d', bytes(node('x/y', 0x80000000 + 4 + 7), node('z', 0)))],
  ['files without spans or past the table', bytes(node('x', 40), node('y', 10))],
  [
    'one level of separated and glued names, broken by other levels',
    folder(
      'lvl',
      bytes(
        node('a', 0, true),
        node('b', 10, true),
        folder('gl', bytes(node('ue1', 0), node('ue2', 10), node('', 20), node('x\\y', 0), node('ue3', 10))),
        node('c', 20, true),
        node('d\\e', 0, true),
        node('f', 10, true),
        folder('sub', node('g', 0, true), true),
        node('h', 20, true),
        node('a', 10, true),
      ),
    ),
  ],
  [
    'folders equal without case, opened by a separator before or after their names',
    bytes(
      folder('Dir', node('a', 0, true)),
      folder('dir', node('b', 10, true)),
      folder('x', bytes(folder('Y', node('c', 20, true), true), 2, 'y', 0, 0xff, u32be(0x80000000 + 4 + 6), node('d', 0))),
    ),
  ],
  ['folders equal without case, named inside fragments', bytes(node('Q/w', 0), node('q/z', 10))],
  ['folders equal without case through the mount', folder('sub', bytes(node('x', 0, true), folder('SUB', node('y', 10, true))))],
  [
    'names beyond ASCII, whole, glued to ASCII stems and as stems',
    folder(
      'Ünï',
      bytes(
        node('é', 0, true),
        node('a', 10, true),
        folder('ß', bytes(node('x', 0), node('ÿ', 10), folder('Ω', bytes(node('1', 20), node('2', 0, true))))),
        folder('ab', bytes(node('Ω', 0), node('c', 10), node('é/', 20))),
        node('É', 20, true),
      ),
    ),
  ],
  [
    'byte-order marks and malformed bytes in fragments',
    bytes(
      node('\uFEFF', 0),
      folder('\uFEFF', bytes(node('q', 10, true), node('r', 20))),
      folder(
        'd',
        bytes(
          node('\uFEFF', 0, true),
          folder('\uFEFF', bytes(node('x', 10), node('y', 20, true))),
          bytes(2, 0xc3, 0x28, 0xff, u32be(0)),
          folder('g', bytes(node('\uFEFFh', 10), bytes(1, 0xe2, 0xff, u32be(20)))),
        ),
      ),
    ),
  ],
  [
    'one name arriving whole, glued, through a separator and as text, past the hash index',
    folder(
      'd',
      bytes(
        ...['n1', 'n2', 'n3', 'n4', 'n5', 'n6', 'n7', 'n8', 'n9'].map((name, i) => node(name, (i % 3) * 10, true)),
        node('ab', 0, true),
        folder('a', bytes(node('b', 10), node('n9', 20))),
        bytes(0, 2, 'ab', 0, 0xff, u32be(20)),
        node('\\ab', 0),
        folder('a', bytes(node('b\\', 10), node('b', 20)), true),
        node('ÿ', 0, true),
        folder('\\', node('ÿ', 10)),
        node('AB', 20, true),
      ),
    ),
  ],
];
const mounts = ['', 'sub', '/a/b/', 'a\\b', '//'];

describe('readManifestTree', () => {
  it.each(layouts.flatMap(([what, pathTable]) => mounts.map((mount) => [what, mount, pathTable] as const)))(
    '%s under %j',
    (_, mount, pathTable) => {
      vi.spyOn(console, 'log').mockImplementation(() => {});
      for (const flags of [0, 1]) {
        const data = tvfs({ flags, pathTable, vfsTable: twoSpans, cftTable: keys });
        expect(readStraight(data, new Set(), mount)).toEqual(listedThenBuilt(data, new Set(), mount));
      }
    },
  );

  it.each(layouts)('gives a tree that merges, handed over, as the built one does: %s', (_, pathTable) => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    const data = tvfs({ flags: 1, pathTable, vfsTable: twoSpans, cftTable: keys });
    const entries = new TvfsParser(data, new Set()).collectFiles();
    const target = () =>
      buildTree([
        { path: 'SUB/d/x', size: 0, ekeyHex: '01', ckeyHex: '01' },
        { path: 'sub/f', size: 3, ekeyHex: '02', ckeyHex: '02' },
        { path: 'other', size: 0, ekeyHex: '03', ckeyHex: '03' },
      ]);
    const merged = (tree: (mount: string) => FolderNode) => {
      const into = target();
      for (const mount of ['sub', 'fresh/one', '', 'Sub']) mergeTree(into, tree(mount), true);
      return treeShape(into);
    };
    expect(merged((mount) => readManifestTree(new TvfsParser(data, new Set()), mount).tree)).toEqual(
      merged((mount) => buildTreeUnder(mount, entries)),
    );
  });

  it.each([
    ['the 18-digit prefix', (k: string) => k.slice(0, 18)],
    ['the whole key', (k: string) => k],
  ])('sets apart the entries that are VFS manifests by %s, in order', (_, form) => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    const subKey = key(0x40, 16);
    const data = tvfs({
      ekeySize: 16,
      pathTable: bytes(node('sub', 0), node('plain', 17), node('again', 0)),
      vfsTable: bytes(spans([[1, 0]]), spans([[2, 16]])),
      cftTable: bytes(subKey, key(0x50, 16)),
    });
    const vfsEKeys = new Set([form(hex(subKey)), 'ab']);
    const read = readStraight(data, vfsEKeys, 'm');
    expect(read).toEqual(listedThenBuilt(data, vfsEKeys, 'm'));
    expect(read.subManifests.map(([path]) => path)).toEqual(['sub', 'again']);
  });

  it('keeps the keys of an EKey cut at the end of the data', () => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    const data = tvfs({ pathTable: node('f', 0), vfsTable: spans([[3, 5]]), cftTable: key(1, 9) });
    const [[, , , ekeyHex]] = readStraight(data, new Set(), '').tree as string[][];
    expect(ekeyHex).toBe(hex(key(1, 9).subarray(5)));
  });

  it('agrees with the listing on damaged manifests, failures included', () => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    const outcome = (read: () => unknown) => {
      try {
        return read();
      } catch (error) {
        return { failed: (error as Error).message };
      }
    };
    const pathTable = bytes(...layouts.map(([, table]) => table).slice(0, 4));
    for (const flags of [0, 1]) {
      const valid = tvfs({ flags, pathTable, vfsTable: twoSpans, cftTable: keys });
      for (const data of variants(valid, 400)) {
        for (const mount of ['', 'm/n']) {
          expect(outcome(() => readStraight(data, new Set([hex(key(0x20, 9))]), mount))).toEqual(
            outcome(() => listedThenBuilt(data, new Set([hex(key(0x20, 9))]), mount)),
          );
        }
      }
    }
  });

  it('hands out no tree when the manifest fails part way', () => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    const data = tvfs({
      flags: 1,
      pathTable: bytes(node('ok', 0), node('bad', 10)),
      vfsTable: bytes(spans([[1, 0]]), spans([[1, 30]])),
      cftTable: keys.subarray(0, 36),
    });
    expect(() => readManifestTree(new TvfsParser(data, new Set()), 'm')).toThrowError(/content key at \d+ runs past the end/);
  });
});
