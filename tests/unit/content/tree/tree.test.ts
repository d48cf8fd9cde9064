import { describe, expect, it, vi } from 'vitest';
import {
  buildListfileTree,
  buildTree,
  buildTreeUnder,
  emptyTree,
  findFileByName,
  findIndexFile,
  formatSize,
  makeFileEntry,
  makeFolder,
  mergeTree,
  normalizePath,
  parseIndexListfile,
  resolvePath,
  resolvePathAnyRoot,
  resolveTexturePath,
  treeStats,
  type FolderNode,
} from '../../../../ui/content/index.ts';
import { markOwnLowerCase } from '../../../../ui/content/tree/tree.ts';
import { nameIndexOf, prepareNameIndexWhileIdle } from '../../../../ui/content/tree/nameIndex.ts';
import { Random } from '../../../../tools/sample-cdn/random.ts';

const file = (path: string, size = 1, ekeyHex = 'ab'.repeat(9)) => ({ path, size, ekeyHex, ckeyHex: ekeyHex });
const tree = (...paths: Array<string | [string, number]>) =>
  buildTree(paths.map((p) => (typeof p === 'string' ? file(p) : file(p[0], p[1]))));

/** The tree as nested plain objects: folders by name, files as their sizes, in order. */
function shape(folder: FolderNode): unknown {
  return [
    ...[...folder.children].map(([name, child]) => [`${name}/`, shape(child)]),
    ...[...folder.files].map(([name, entry]) => [name, entry.size]),
  ];
}

describe('normalizePath', () => {
  it.each([
    ['//a///b/', 'a/b'],
    ['a\\b\\\\c', 'a/b/c'],
    ['/', ''],
    ['a/../b', 'a/../b'],
    [' x ', ' x '],
  ])('%j becomes %j', (input, expected) => expect(normalizePath(input)).toBe(expected));
});

describe('buildTree', () => {
  it('keeps case apart, lets a later equal path win in place, and skips empty paths', () => {
    const root = tree('A/x', 'a/y', ['A/x', 5], 'foo', 'foo/bar', '', '/');
    expect(shape(root)).toEqual([
      ['A/', [['x', 5]]],
      ['a/', [['y', 1]]],
      ['foo/', [['bar', 1]]],
      ['foo', 1],
    ]);
    expect(root.name).toBe('');
  });

  it('finds each folder again when the next path shares only some of its parts, or parts that begin alike', () => {
    const root = tree('ab/c/x', 'ab/cd/y', 'ab/c/z', 'ab/c/e/f', 'a/b', 'ab/q', 'ab/cd/e/g', 'ab\\c\\w');
    expect(shape(root)).toEqual([
      [
        'ab/',
        [
          [
            'c/',
            [
              ['e/', [['f', 1]]],
              ['x', 1],
              ['z', 1],
              ['w', 1],
            ],
          ],
          [
            'cd/',
            [
              ['e/', [['g', 1]]],
              ['y', 1],
            ],
          ],
          ['q', 1],
        ],
      ],
      ['a/', [['b', 1]]],
    ]);
  });

  it("makes entries with the input's keys, EKey bytes included", () => {
    const entry = buildTree([{ path: 'd/f', size: 7, ekeyHex: '00ff10', ckeyHex: 'cc' }])
      .children.get('d')!
      .files.get('f')!;
    expect(entry).toMatchObject({ name: 'f', size: 7, ekeyHex: '00ff10', ckeyHex: 'cc' });
    expect([...entry.ekey]).toEqual([0x00, 0xff, 0x10]);
  });
});

describe('buildTreeUnder', () => {
  it.each([
    ['a mount of two parts', 'a\\b/', ['x/y', 'z', 'x/w']],
    ['an empty mount', '/', ['x/y', 'z']],
    ['entries whose paths normalize to nothing', 'm/n', ['x', '/', '', 'y/z']],
    ['only such entries', 'm/n', ['//', '']],
    ['no entries', 'm', []],
  ])('builds what buildTree builds of the written-out paths: %s', (_, mount, paths) => {
    const entries = paths.map((path, i) => file(path, i + 1));
    const p = normalizePath(mount);
    const written = entries.map((e) => ({ ...e, path: p === '' ? normalizePath(e.path) : `${p}/${normalizePath(e.path)}` }));
    expect(shape(buildTreeUnder(mount, entries))).toEqual(shape(buildTree(written)));
  });
});

describe('mergeTree', () => {
  it.each([
    ['a sized target file stays against size 0', [['Foo.txt', 10]], [['foo.TXT', 0]], [['Foo.txt', 10]]],
    ['a sized target file stays against a larger one', [['Foo.txt', 10]], [['foo.TXT', 20]], [['Foo.txt', 10]]],
    [
      'a size-0 file gives way to size 0, moving last',
      [
        ['Foo.txt', 0],
        ['b', 1],
      ],
      [['foo.txt', 0]],
      [
        ['b', 1],
        ['foo.txt', 0],
      ],
    ],
    ['a size-0 file gives way to a sized one', [['Foo.txt', 0]], [['FOO.TXT', 5]], [['FOO.TXT', 5]]],
    [
      'new files append',
      [['a', 1]],
      [['b', 2]],
      [
        ['a', 1],
        ['b', 2],
      ],
    ],
  ])('%s', (_, target, source, expected) => {
    const into = tree(...(target as Array<[string, number]>));
    mergeTree(into, tree(...(source as Array<[string, number]>)));
    expect(shape(into)).toEqual(expected);
  });

  it('merges folders without case: the target keeps its name and place', () => {
    const into = tree('data/a', 'other/b');
    mergeTree(into, tree('DATA/c', 'New/d'));
    expect(shape(into)).toEqual([
      [
        'data/',
        [
          ['a', 1],
          ['c', 1],
        ],
      ],
      ['other/', [['b', 1]]],
      ['New/', [['d', 1]]],
    ]);
  });

  it('joins source folders that differ only in case under the first spelling', () => {
    const into = makeFolder('');
    mergeTree(into, tree('X/a', 'x/b'));
    expect(shape(into)).toEqual([
      [
        'X/',
        [
          ['a', 1],
          ['b', 1],
        ],
      ],
    ]);
  });

  it('replaces the first caseless match when several target files differ in case', () => {
    const into = tree(['F', 0], ['f', 0]);
    mergeTree(into, tree(['f', 3]));
    expect(shape(into)).toEqual([['f', 3]]);
    mergeTree(into, tree(['F', 4]));
    expect(shape(into)).toEqual([['f', 3]]);
  });

  it.each([
    ['new folders', ['a/x'], ['b/y', 'b/c/z', 'top']],
    ['a folder the target has, in another case', ['Data/a', 'Data/b'], ['DATA/c', 'data/d/e']],
    ['source folders that differ only in case', ['o'], ['X/a', 'x/b', 'X/y/1', 'x/Y/2']],
    ['source files that differ only in case', [], ['n/F', ['n/f', 0], 'n/g']],
    ['twins deep inside a new folder', ['o'], ['a/b/C/1', 'a/b/c/2', 'a/d']],
    ['names that differ only in the case of a letter beyond ASCII', [], ['n/É/1', 'n/é/2', ['n/Ü', 0], 'n/ü']],
  ])('builds the same tree when the source is handed over: %s', (_, target, source) => {
    const make = () => [tree(...(target as Array<string | [string, number]>)), tree(...(source as Array<string | [string, number]>))];
    const [copied, copiedSource] = make();
    mergeTree(copied, copiedSource);
    const [moved, movedSource] = make();
    mergeTree(moved, movedSource, true);
    expect(shape(moved)).toEqual(shape(copied));
  });

  // The merge as its rule reads, on plain nested lists: what the tree's own merge must give.
  interface PlainFolder {
    name: string;
    children: Array<[string, PlainFolder]>;
    files: Array<[string, { size: number; ekeyHex: string }]>;
  }
  const plain = (folder: FolderNode): PlainFolder => ({
    name: folder.name,
    children: [...folder.children].map(([name, child]) => [name, plain(child)]),
    files: [...folder.files].map(([name, entry]) => [name, { size: entry.size, ekeyHex: entry.ekeyHex }]),
  });
  const caselessIndex = <T>(list: Array<[string, T]>, name: string) => list.findIndex(([key]) => key.toLowerCase() === name.toLowerCase());
  function plainMerge(target: PlainFolder, source: PlainFolder): void {
    for (const [name, child] of source.children) {
      const at = caselessIndex(target.children, name);
      if (at >= 0) plainMerge(target.children[at][1], child);
      else {
        const copy: PlainFolder = { name, children: [], files: [] };
        target.children.push([name, copy]);
        plainMerge(copy, child);
      }
    }
    for (const [name, entry] of source.files) {
      const at = caselessIndex(target.files, name);
      if (at >= 0 && target.files[at][1].size > 0) continue;
      if (at >= 0) target.files.splice(at, 1);
      target.files.push([name, entry]);
    }
  }

  type Listed = Array<string | [string, number]>;
  const keyed = (paths: Listed, tag: number) =>
    buildTree(
      paths.map((p, i) => {
        const [path, size] = typeof p === 'string' ? [p, 1] : p;
        return file(path, size, (tag * 1000 + i).toString(16).padStart(18, '0'));
      }),
    );
  // Random paths over few names that meet without case, ASCII and beyond, sizes 0 to 2.
  function randomPaths(seed: number, count: number, names: readonly string[]): Listed {
    const random = new Random(seed);
    return Array.from({ length: count }, () => {
      const parts = Array.from({ length: 1 + random.below(4) }, () => random.pick(names));
      return [parts.join('/'), random.below(3)] as [string, number];
    });
  }
  const under = (folder: string, paths: Listed): Listed =>
    paths.map((p) => (typeof p === 'string' ? `${folder}/${p}` : [`${folder}/${p[0]}`, p[1]]));
  const mixedNames = ['a', 'A', 'b', 'B', 'é', 'É', 'x.txt', 'X.TXT'];
  const lowerNames = ['a', 'b', 'é', 'x.txt'];
  const deep = (depth: number, ...names: string[]) => names.map((name) => `${'f/'.repeat(depth)}${name}`);

  it.each([
    [
      'nested folders that meet without case',
      [
        ['Data/a', 'Data/Sub/b', 'other/c'],
        ['DATA/sub/d', 'data/SUB/B', ['data/e', 0]],
      ],
    ],
    ['source twins under a new folder, merged in turn', [['o'], ['X/a', 'x/b', 'X/y/1', 'x/Y/2'], ['x/y/3', 'X/Y/1']]],
    [
      'size-0 files giving way and sized ones staying',
      [
        [['n/F', 0], 'n/g', ['n/h', 0]],
        [['n/f', 0], ['N/G', 0], 'n/H'],
      ],
    ],
    [
      'a folder and a file of the same name',
      [
        ['a/b', 'a/c/d'],
        ['A/c', 'a/C/e', 'a/b/f'],
      ],
    ],
    ['paths hundreds of folders deep', [deep(200, 'x', 'Y'), deep(200, 'y', 'z'), [`${'F/'.repeat(200)}w`]]],
    ['random trees of mixed case', [randomPaths(1, 40, mixedNames), randomPaths(2, 40, mixedNames), randomPaths(3, 40, mixedNames)]],
    ['random trees of lower case', [randomPaths(4, 40, lowerNames), randomPaths(5, 40, lowerNames), randomPaths(6, 40, lowerNames)]],
    [
      'random trees under a folder the target lacks',
      [['o'], under('new/deeper', randomPaths(12, 40, mixedNames)), under('New', randomPaths(13, 20, mixedNames))],
    ],
    ['random trees, more sources', [randomPaths(7, 20, mixedNames), ...[8, 9, 10, 11].map((seed) => randomPaths(seed, 30, mixedNames))]],
  ])('gives what the plain rule gives, copied or handed over: %s', (_, [targetPaths, ...sourcePaths]) => {
    const expected = plain(keyed(targetPaths as Listed, 0));
    sourcePaths.forEach((paths, i) => plainMerge(expected, plain(keyed(paths as Listed, i + 1))));
    for (const handOver of [false, true]) {
      for (const marked of [false, true]) {
        const target = keyed(targetPaths as Listed, 0);
        sourcePaths.forEach((paths, i) => {
          const source = keyed(paths as Listed, i + 1);
          const allLower = (paths as Listed).every(
            (p) => (typeof p === 'string' ? p : p[0]) === (typeof p === 'string' ? p : p[0]).toLowerCase(),
          );
          if (marked && allLower) markOwnLowerCase(source);
          mergeTree(target, source, handOver);
        });
        expect(plain(target)).toEqual(expected);
      }
    }
  });

  it('leaves the source unchanged', () => {
    const source = tree('X/a', 'x/b');
    mergeTree(tree('x/c'), source);
    expect(shape(source)).toEqual([
      ['X/', [['a', 1]]],
      ['x/', [['b', 1]]],
    ]);
  });
});

describe('folders without sub-folders', () => {
  // Most folders hold files only and share one empty map of folders: a sub-folder that the
  // tree's steps give one of them must land in that folder alone.
  const leaves = (root: FolderNode, path = ''): string[] =>
    [...root.children].flatMap(([name, child]) => (child.children.size === 0 ? [`${path}${name}`] : leaves(child, `${path}${name}/`)));
  it.each([
    ['a merge that copies', (root: FolderNode) => mergeTree(root, tree('b/n/w'))],
    ['a merge that hands over', (root: FolderNode) => mergeTree(root, tree('B/n/w', 'B/y'), true)],
    ['a merge of a tree under a mount', (root: FolderNode) => mergeTree(root, buildTreeUnder('b/n', [file('w')]), true)],
    [
      'a merge of the listfile',
      (root: FolderNode) => mergeTree(root, buildListfileTree([{ path: 'b/n/w', ckeyHex: 'ab'.repeat(16) }], new Map()), true),
    ],
  ])('get their own map with the first one, through %s', (_, addSubFolder) => {
    const root = tree('a/x', 'b/y', 'c/d/z');
    expect(leaves(root)).toEqual(['a', 'b', 'c/d']);
    addSubFolder(root);
    expect(leaves(root)).toEqual(['a', 'b/n', 'c/d']);
    expect(shape(root.children.get('b')!)).toEqual([
      ['n/', [['w', expect.any(Number)]]],
      ['y', 1],
    ]);
  });

  it('refuse a folder written into their map by hand, which would land in every one of them', () => {
    const root = tree('a/x', 'b/y');
    const [a, b] = [root.children.get('a')!, root.children.get('b')!];
    expect(() => a.children.set('n', makeFolder('n'))).toThrow(TypeError);
    expect([a.children.size, b.children.size]).toEqual([0, 0]);
    const own = makeFolder('own');
    own.children.set('n', makeFolder('n'));
    expect([...own.children.keys()]).toEqual(['n']);
  });
});

describe('the listfile', () => {
  const ckey = 'ABCDEF0123456789ABCDEF0123456789';
  it('parses paths with ":" and "\\" and lower-cases the CKey', () => {
    const text = ` a:b\\c.txt | ${ckey}|extra\r\nshort|${ckey.slice(1)}\nlong|${ckey}0\nnobar\n|${ckey}\n\nz|${ckey}\r\nz|${ckey}`;
    expect(parseIndexListfile(text)).toEqual([
      { path: 'a/b/c.txt', ckeyHex: ckey.toLowerCase() },
      { path: 'z', ckeyHex: ckey.toLowerCase() },
      { path: 'z', ckeyHex: ckey.toLowerCase() },
    ]);
  });

  it('builds size-0 entries whose EKey comes through the encoding map, or is the CKey prefix', () => {
    const known = 'aa'.repeat(16);
    const unknown = 'bb'.repeat(16);
    const root = buildListfileTree(
      [
        { path: 'd/known', ckeyHex: known },
        { path: 'unknown', ckeyHex: unknown },
      ],
      new Map([[known.slice(0, 18), 'cc'.repeat(9)]]),
    );
    expect(root.children.get('d')!.files.get('known')).toMatchObject({ size: 0, ekeyHex: 'cc'.repeat(9), ckeyHex: known });
    const entry = root.files.get('unknown')!;
    expect(entry).toMatchObject({ size: 0, ekeyHex: unknown.slice(0, 18), ckeyHex: unknown });
    expect(entry.ekey).toEqual(new Uint8Array(9).fill(0xbb));
  });

  it('gives 9 zero bytes for an EKey shorter than 18 digits', () => {
    const root = buildListfileTree([{ path: 'f', ckeyHex: 'aa'.repeat(16) }], new Map([['aa'.repeat(9), 'ff']]));
    expect(root.files.get('f')!.ekey).toEqual(new Uint8Array(9));
  });

  it.each([
    ['INDEX at the root', tree('INDEX'), 'INDEX'],
    ['index.txt', tree('index.txt'), null],
    ['index in a sub-folder', tree('sub/index'), null],
  ])('findIndexFile with %s', (_, root, expected) => expect(findIndexFile(root)?.name ?? null).toBe(expected));
});

describe('emptyTree', () => {
  it('leaves no file in any folder, also in one held apart from the root', () => {
    const root = tree('a/b/c.txt', 'a/d.txt', 'e.txt');
    const held = root.children.get('a')!.children.get('b')!;
    emptyTree(root);
    expect([root, held].map((f) => [f.children.size, f.files.size])).toEqual([
      [0, 0],
      [0, 0],
    ]);
  });
});

describe('formatSize', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1075, '1.0 KB'],
    [1076, '1.1 KB'],
    [1280, '1.3 KB'],
    [1792, '1.8 KB'],
    [10240, '10.0 KB'],
    [1048524, '1023.9 KB'],
    [1048525, '1024.0 KB'],
    [1048575, '1024.0 KB'],
    [1048576, '1.0 MB'],
    [1310720, '1.3 MB'],
    [1073741823, '1024.0 MB'],
    [1073741824, '1.00 GB'],
    [1079110533, '1.00 GB'],
    [1079110534, '1.01 GB'],
    [1207959552, '1.13 GB'],
    [5368709120, '5.00 GB'],
    [1099511627776, '1024.00 GB'],
  ])('%i bytes is %s', (n, text) => expect(formatSize(n)).toBe(text));
});

describe('treeStats', () => {
  it('counts files, folders and bytes below a folder', () => {
    expect(treeStats(makeFolder(''))).toEqual({ files: 0, dirs: 0, totalSize: 0 });
    const root = tree(['a/b/c', 5], ['a/d', 7], ['e', 0]);
    expect(treeStats(root)).toEqual({ files: 3, dirs: 2, totalSize: 12 });
    expect(treeStats(root.children.get('a')!)).toEqual({ files: 2, dirs: 1, totalSize: 12 });
  });
});

describe('lookups', () => {
  it('resolvePath ignores case, trims, and treats "\\" as "/"', () => {
    const root = tree('textures/foo.blp');
    expect(resolvePath(root, ' Textures\\Foo.BLP ')?.name).toBe('foo.blp');
    expect(resolvePath(root, 'textures')).toBeNull();
    expect(resolvePath(root, '')).toBeNull();
  });

  it('resolvePathAnyRoot also starts at each top-level folder, no deeper', () => {
    const root = tree('vfs-3/Textures/Foo.blp', 'a/b/Textures/Bar.blp');
    expect(resolvePathAnyRoot(root, 'Textures/Foo.blp')?.name).toBe('Foo.blp');
    expect(resolvePathAnyRoot(root, 'Textures/Bar.blp')).toBeNull();
  });

  it('findFileByName prefers own files, then earlier subtrees', () => {
    const sized = (path: string, size: number) => [path, size] as [string, number];
    expect(findFileByName(tree(sized('a/x', 1), sized('x', 2)), 'x')?.size).toBe(2);
    expect(findFileByName(tree(sized('a/b/x', 1), sized('a/x', 2)), 'x')?.size).toBe(2);
    expect(findFileByName(tree(sized('a/b/c/x', 1), sized('z/x', 2)), 'x')?.size).toBe(1);
    expect(findFileByName(tree('X'), 'x')?.name).toBe('X');
  });

  // The scan by name as its rule reads: a folder's files in order, then each sub-folder's, depth first.
  const scanned = (folder: FolderNode, lower: string): string | null => {
    for (const [name, entry] of folder.files) if (name.toLowerCase() === lower) return entry.ekeyHex;
    for (const child of folder.children.values()) {
      const found = scanned(child, lower);
      if (found !== null) return found;
    }
    return null;
  };
  const numbered = (paths: string[]) => buildTree(paths.map((path, i) => file(path, 1, i.toString(16).padStart(18, '0'))));
  const withRemoved = (paths: string[], removed: Array<[string, string]>) => {
    const root = numbered(paths);
    for (const [folderName, name] of removed) (folderName === '' ? root : root.children.get(folderName)!).files.delete(name);
    return root;
  };
  const crowded = Array.from({ length: 40 }, (_, i) => `big/f${i}.txt`);
  // Trees built apart and handed over keep their own stores, so that the scan meets several in turn.
  const handedOver = (...trees: string[][]) => {
    const root = numbered(trees[0]);
    trees
      .slice(1)
      .forEach((paths, tag) =>
        mergeTree(root, buildTree(paths.map((path, i) => file(path, 1, ((tag + 1) * 1000 + i).toString(16).padStart(18, '0')))), true),
      );
    return root;
  };
  // Random paths over names that meet without case, ASCII and beyond, in folders that do too.
  const randomNames = (seed: number, count: number) => {
    const random = new Random(seed);
    const folders = ['a', 'A', 'tex', 'Tex', 'b'];
    const names = ['grunt', 'Grunt', 'GRUNT', 'peon', 'Peon', 'é', 'É', '\u212A', 'k', 'Straße'];
    const extensions = ['.dds', '.BLP', '.blp', ''];
    return Array.from({ length: count }, () => {
      const parts = Array.from({ length: random.below(4) }, () => random.pick(folders));
      return [...parts, `${random.pick(names)}${random.below(20)}${random.pick(extensions)}`].join('/');
    });
  };
  const allLowerNames = (root: FolderNode): string[] => {
    const names = [...root.files.keys()].map((name) => name.toLowerCase());
    for (const child of root.children.values()) names.push(...allLowerNames(child));
    return names;
  };
  const randomTree = handedOver(randomNames(1, 600), randomNames(2, 600), randomNames(3, 600));
  it.each([
    ['case differences', numbered(['a/Grunt.BLP', 'GRUNT.blp', 'b/grunt.blp']), ['grunt.blp', 'grunt.dds', 'runt.blp']],
    [
      'duplicates in several folders',
      numbered(['x/y/z/dup.txt', 'x/dup.txt', 'w/DUP.TXT', 'x/y/dup.txt', 'v/dup.txt']),
      ['dup.txt', 'dup', 'up.txt'],
    ],
    [
      'names beyond ASCII',
      numbered(['a/Éclair.dds', 'b/éclair.dds', 'c/\u212A.blp', 'd/k.blp', 'e/\u0130x', 'f/STRASSE', 'g/Straße']),
      ['éclair.dds', 'k.blp', '\u0130x'.toLowerCase(), 'strasse', 'straße', 'ix'],
    ],
    [
      'files removed before and after',
      withRemoved(
        [...crowded, 'big/last.txt', 'dup', 'big/dup'],
        [
          ['big', 'f3.txt'],
          ['', 'dup'],
        ],
      ),
      ['f3.txt', 'f4.txt', 'last.txt', 'dup'],
    ],
    ['an empty tree', makeFolder(''), ['a']],
    ['one folder of many files', numbered([...crowded, ...crowded.map((p) => p.toUpperCase())]), ['f39.txt', 'big', 'f40.txt']],
    [
      'stores met in turn',
      handedOver(['x/one.txt', 'z/dup.dds', 'z/two'], ['x/y/DUP.dds', 'x/y/one.TXT', 'X/One.txt', 'w/dup.dds', 'w/three']),
      ['dup.dds', 'one.txt', 'two', 'three', 'four'],
    ],
    [
      'records kept whole beside packed files',
      buildTree([file('a/Grunt.dds', 1, 'not hex'), file('b/grunt.dds'), file('c/x.blp', 1, 'abc'), file('X.BLP', 2, '0')]),
      ['grunt.dds', 'x.blp'],
    ],
    ['random trees of several stores', randomTree, [...new Set(allLowerNames(randomTree)), 'grunt', 'peon20.dds', '']],
  ])('the name index finds what the scan finds: %s', (_, root, queries) => {
    for (const lower of queries) {
      expect(nameIndexOf(root).find(lower)?.ekeyHex ?? null, lower).toBe(scanned(root, lower));
      expect(findFileByName(root, lower)?.ekeyHex ?? null, lower).toBe(scanned(root, lower));
    }
  });

  const foldersOf = (root: FolderNode): FolderNode[] => [root, ...[...root.children.values()].flatMap(foldersOf)];
  const entry = (name: string, ekeyHex: string) => makeFileEntry(name, 1, ekeyHex, ekeyHex);
  const lettered = (letter: string) => letter.repeat(18);
  const folderAt = (root: FolderNode, ...names: string[]) => names.reduce((folder, name) => folder.children.get(name)!, root);
  const covered = ['a/grunt.dds', 'a/b/peon.blp', 'a/b/c/grunt.dds', 'z/GRUNT.DDS', 'z/peon.blp', 'peon.dds'];
  it.each<[string, () => FolderNode, (root: FolderNode) => void]>([
    ['a merge into a sub-folder', () => numbered(covered), (root) => mergeTree(folderAt(root, 'a', 'b'), tree('Grunt.dds', 'peon.dds'))],
    [
      'a file set into a sub-folder',
      () => numbered(covered),
      (root) => folderAt(root, 'a', 'b').files.set('GRUNT.dds', entry('GRUNT.dds', lettered('e'))),
    ],
    ['a file deleted from a sub-folder', () => numbered(covered), (root) => folderAt(root, 'a').files.delete('grunt.dds')],
    [
      'a file deleted and set again, now last',
      () => numbered([...covered, 'a/Grunt.DDS']),
      (root) => {
        const files = folderAt(root, 'a').files;
        const file = files.get('grunt.dds')!;
        files.delete('grunt.dds');
        files.set('grunt.dds', file);
      },
    ],
    [
      'a file replaced in place',
      () => numbered(covered),
      (root) => folderAt(root, 'z').files.set('peon.blp', entry('peon.blp', lettered('e'))),
    ],
    [
      'a file of size 0 replaced by one of the same name without case',
      () => buildTree([file('a/GRUNT.dds', 0, lettered('1')), file('a/x.blp', 1, lettered('2')), file('a/grunt.DDS', 1, lettered('3'))]),
      (root) => mergeTree(root, buildTree([file('A/Grunt.dds', 4, lettered('4'))])),
    ],
    ['a sub-folder added', () => numbered(covered), (root) => folderAt(root, 'a').children.set('d', tree('orc.blp', 'peon.blp'))],
    [
      'a first sub-folder added to a folder of files only',
      () => numbered(covered),
      (root) => mergeTree(folderAt(root, 'z'), tree('y/orc.dds', 'y/grunt.dds')),
    ],
    ['a sub-folder removed', () => numbered(covered), (root) => folderAt(root, 'a').children.delete('b')],
    ['a sub-folder replaced', () => numbered(covered), (root) => root.children.set('a', folderAt(root, 'a', 'b', 'c'))],
    ['a sub-folder emptied', () => numbered(covered), (root) => emptyTree(folderAt(root, 'a', 'b'))],
    [
      'a sub-folder added to an emptied tree',
      () => {
        const root = numbered(covered);
        emptyTree(root);
        return root;
      },
      (root) => root.children.set('x', tree('grunt.dds')),
    ],
    [
      'a change in a folder handed over from a tree of its own',
      () => handedOver(['a/grunt.dds'], ['b/c/peon.blp', 'b/c/grunt.dds']),
      (root) => folderAt(root, 'b', 'c').files.delete('grunt.dds'),
    ],
  ])('the name index of every folder above a change follows it: %s', (_, build, change) => {
    const root = build();
    const folders = foldersOf(root);
    const names = allLowerNames(root);
    for (const folder of folders) nameIndexOf(folder);
    change(root);
    for (const lower of [...new Set([...names, ...allLowerNames(root)])]) {
      for (const folder of folders) expect(nameIndexOf(folder).find(lower)?.ekeyHex ?? null, lower).toBe(scanned(folder, lower));
    }
  });

  it('a model finds a texture merged into a sub-folder after the index was made', () => {
    const root = tree('a/b.txt', 'Textures/Other.blp');
    expect(resolveTexturePath(root, 'Textures/Grunt.tga')).toBeNull();
    mergeTree(root.children.get('a')!, buildTree([file('grunt.tga', 1, lettered('c'))]));
    expect(findFileByName(root, 'grunt.tga')?.ekeyHex).toBe(lettered('c'));
    expect(resolveTexturePath(root, 'Textures/Grunt.tga')?.ekeyHex).toBe(lettered('c'));
  });

  it('the name index made in slices between other work finds what the scan finds, and starts again when its tree changes', () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    // Every slice's time is up after one table.
    let now = 0;
    const clock = vi.spyOn(performance, 'now').mockImplementation(() => (now += 10));
    try {
      const root = handedOver(randomNames(4, 300), randomNames(5, 300));
      prepareNameIndexWhileIdle(root);
      vi.advanceTimersToNextTimer();
      expect(vi.getTimerCount()).toBe(1);
      mergeTree(root, buildTree([file('late/Grunt7.dds', 1, 'ef'.repeat(9))]));
      vi.runAllTimers();
      expect(vi.getTimerCount()).toBe(0);
      for (const lower of [...new Set(allLowerNames(root)), 'grunt7.dds', 'missing']) {
        expect(nameIndexOf(root).find(lower)?.ekeyHex ?? null, lower).toBe(scanned(root, lower));
      }
    } finally {
      clock.mockRestore();
      vi.useRealTimers();
    }
  });

  it.each<[string, (root: FolderNode) => void]>([
    ['a file merged into a sub-folder already gone through', (root) => mergeTree(folderAt(root, 'a'), tree('Orc9.dds'))],
    ['a file removed from a sub-folder already gone through', (root) => folderAt(root, 'a').files.delete('orc.dds')],
  ])('the name index made in slices starts again after %s', (_, change) => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    // Every slice's time is up after one table.
    let now = 0;
    const clock = vi.spyOn(performance, 'now').mockImplementation(() => (now += 10));
    try {
      const root = numbered(['x.dds', 'a/orc.dds', 'a/peon.blp', 'b/orc.dds', 'c/d/peon.blp']);
      const names = allLowerNames(root);
      prepareNameIndexWhileIdle(root);
      vi.advanceTimersToNextTimer();
      vi.advanceTimersToNextTimer();
      change(root);
      vi.runAllTimers();
      // The slices made the index of the tree as it is now: the first lookup does not make it again.
      const clockReads = clock.mock.calls.length;
      nameIndexOf(root);
      expect(clock.mock.calls.length).toBe(clockReads);
      for (const lower of [...new Set([...names, ...allLowerNames(root)])]) {
        expect(nameIndexOf(root).find(lower)?.ekeyHex ?? null, lower).toBe(scanned(root, lower));
      }
    } finally {
      clock.mockRestore();
      vi.useRealTimers();
    }
  });

  it('the name index follows a merge into its tree and goes when the tree is emptied', () => {
    const root = tree('z/grunt.dds');
    expect(resolveTexturePath(root, 'Textures/Grunt.tga')?.ekeyHex).toBe('ab'.repeat(9));
    mergeTree(root, buildTree([file('GRUNT.dds', 1, 'cd'.repeat(9))]));
    expect(resolveTexturePath(root, 'Textures/Grunt.tga')?.ekeyHex).toBe('cd'.repeat(9));
    emptyTree(root);
    expect(resolveTexturePath(root, 'Textures/Grunt.tga')).toBeNull();
  });

  it('finds by name below folders nested thousands deep', () => {
    const root = buildListfileTree(parseIndexListfile(`${'d:'.repeat(20_000)}x.blp|${'ab'.repeat(16)}`), new Map());
    expect(findFileByName(root, 'x.blp')?.name).toBe('x.blp');
    expect(resolveTexturePath(root, 'Textures/X.tga')?.name).toBe('x.blp');
    expect(resolveTexturePath(root, 'Textures/Missing.tga')).toBeNull();
  });

  it.each([
    ['the path itself', ['Textures/Grunt.tga', 'x/grunt_portrait.blp'], 'Textures/Grunt.tga', 'Grunt.tga'],
    ['the name anywhere', ['deep/down/GRUNT.TGA'], 'Textures/Grunt.tga', 'GRUNT.TGA'],
    ['the path as .dds', ['Textures/Grunt.dds', 'Textures/Grunt.blp'], 'Textures/Grunt.tga', 'Grunt.dds'],
    ['the path as .blp, from a top-level folder', ['vfs-1/Textures/Grunt.blp', 'z/grunt.dds'], 'Textures\\Grunt.tga', 'Grunt.blp'],
    ['the base name as .dds', ['x/grunt.blp', 'y/grunt.dds'], 'Textures/Grunt.tga', 'grunt.dds'],
    ['the base name as .blp', ['x/grunt.blp', 'y/grunt_portrait.dds'], 'Textures/Grunt.tga', 'grunt.blp'],
    ['the portrait as .dds', ['x/grunt_portrait.blp', 'y/grunt_portrait.dds'], 'Textures/Grunt.tga', 'grunt_portrait.dds'],
    ['the portrait as .blp at the eighth attempt', ['x/grunt_portrait.blp'], 'Textures/Grunt.tga', 'grunt_portrait.blp'],
    ['no portrait of a portrait', ['x/unit_portrait_portrait.dds'], 'unit_portrait.tga', null],
    ['nothing for an empty base', ['a/b/.dds', 'x/_portrait.dds'], '.blp', null],
  ])('resolveTexturePath finds %s', (_, paths, texture, expected) => {
    expect(resolveTexturePath(tree(...paths), texture)?.name ?? null).toBe(expected);
  });
});
