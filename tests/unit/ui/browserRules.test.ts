import { describe, expect, it } from 'vitest';
import { fileIcon } from '../../../ui/components/browser/fileIcon.ts';
import { isPlayable } from '../../../ui/components/shared/fileTypes.ts';
import { searchPattern, TreeSearch, type SearchResult } from '../../../ui/components/browser/search.ts';
import { nextSort, sortFiles, sortFolderRows, sortMark } from '../../../ui/components/shared/sorting.ts';
import { isSafeTreePath, refusedPathText } from '../../../ui/components/shared/treePaths.ts';
import { treeStats, type FolderNode } from '../../../ui/content/index.ts';
import { file, folder, nestedFolder } from './fixtures.ts';

describe('fileIcon and isPlayable', () => {
  it.each([
    ['LICENSE', '📝'],
    ['photo.jpeg', '📄'],
    ['anim.gif', '📄'],
    ['ends.with.', '📄'],
    ['mdx', '🎮'],
    ['Unit.MDX', '🎮'],
    ['skin.blp', '🖼️'],
    ['voice.mp3', '🔊'],
    ['intro.webm', '🎬'],
    ['map.w3x', '🗺️'],
    ['units.slk', '📊'],
    ['war3map.j', '💻'],
    ['font.otf', '🔤'],
  ])('%s shows %s', (name, icon) => expect(fileIcon(name)).toBe(icon));

  it.each([
    ['music.WAV', true],
    ['a.ogg', true],
    ['b.flac', true],
    ['voice.mp3', false],
    ['wav', true],
    ['a.wav.txt', false],
  ])('%s playable: %s', (name, playable) => expect(isPlayable(name)).toBe(playable));
});

describe('isSafeTreePath', () => {
  it.each([
    ['world/maps/a.blp', true],
    ['a', true],
    ['a..b/c', true],
    ['', false],
    ['/etc/passwd', false],
    ['a//b', false],
    ['a/', false],
    ['a/../b', false],
    ['..', false],
    ['./a', false],
    ['a\\..\\b', false],
    ['C:/x', false],
    ['a/b:stream', false],
    ['a\\\\b', false],
    ['a\0.blp', false],
    ['world/a.blp\0.txt', false],
    ['tab\tname', false],
    ['line\nbreak', false],
    ['del\x7f', false],
    ['c1\x85', false],
    ['caf\u00e9/\u30d5\u30a1\u30a4\u30eb', true],
  ])('%j accepted: %s', (path, safe) => expect(isSafeTreePath(path)).toBe(safe));

  it.each([
    ['a/../b', 'Refused to write "a/../b": the path would leave the download folder'],
    ['C:/x', 'Refused to write "C:/x": the path would leave the download folder'],
    ['world/a.blp\0.txt', 'Refused to write "world/a.blp\\u0000.txt": the path holds a control character'],
    ['../\x1b[2J', 'Refused to write "../\\u001b[2J": the path holds a control character'],
  ])('refuses %j with a text that names it', (path, text) => expect(refusedPathText(path)).toBe(text));
});

describe('search', () => {
  const tree = folder({
    'a.blp': 1,
    axb: 2,
    'xblpy.txt': 3,
    blp: { 'readme.txt': 4 },
    maps: { blp: { 'readme.txt': 5 }, 'a.mdx': 6 },
  });
  const paths = (query: string) => new TreeSearch(tree).find(query)?.map((r) => r.path) ?? null;

  it.each([
    ['*.blp', ['a.blp', 'xblpy.txt', 'maps/blp/readme.txt']],
    ['a.b', ['a.blp', 'axb']],
    ['A.MDX', ['maps/a.mdx']],
    [' x', []],
    ['^maps/a', ['maps/a.mdx']],
    ['a?b', ['a.blp', 'axb']],
  ])('%j finds %j in tree order', (query, expected) => expect(paths(query)).toEqual(expected));

  it.each(['(', '[', 'a)'])('%j is no valid pattern', (query) => expect(searchPattern(query)).toBeNull());

  // The search as the browser's rules walk it: at each folder its files' names, then their paths.
  function walked(root: FolderNode, query: string): SearchResult[] | null {
    const pattern = searchPattern(query);
    if (pattern === null) return null;
    const found: SearchResult[] = [];
    const visit = (node: FolderNode, prefix: string) => {
      for (const [name, entry] of node.files) {
        if (found.length >= 200) return;
        const path = prefix === '' ? name : `${prefix}/${name}`;
        if (pattern.test(name) || pattern.test(path)) found.push({ path, file: entry });
      }
      for (const [name, child] of node.children) {
        if (found.length >= 200) return;
        visit(child, prefix === '' ? name : `${prefix}/${name}`);
      }
    };
    visit(root, '');
    return found;
  }

  const names = [
    'a.blp',
    'A.BLP',
    'x.mdx',
    'Ünïcode.txt',
    'line\nbreak.txt',
    'tab\there',
    '(paren).txt',
    '[x].txt',
    'a+b',
    'blp',
    'ab',
    'maps',
  ];
  const some = Object.fromEntries(names.map((name, i) => [name, i + 1]));
  const many = Object.fromEntries(Array.from({ length: 300 }, (_, i) => [`f${i}.txt`, 1]));
  const mixed = folder({ ...some, maps: { ...some, blp: { ...some } }, deep: { er: { est: { ...some, 'a.mdx': 1 } } }, many });

  it('finds what that walk finds, for every kind of pattern, searching one tree again and again', () => {
    const tree = mixed;
    const search = new TreeSearch(tree);
    const queries = [
      '*.blp',
      'blp',
      '^blp',
      'blp$',
      '^maps/a',
      'a.b',
      '[ab]\\.',
      '[^a]',
      '\\bblp',
      '\\w+\\.txt$',
      'x|ü',
      'ÜNÏ',
      '()',
      '*',
      '**x',
      ' ',
      '\\n',
      'line.break',
      'e\\nb',
      'p{2}',
      'break',
      '*e*t',
      '(.=b)',
      '\\(paren',
      'a+b',
      'tab\there',
      'maps/blp/',
      '/',
      '*/*/*',
      'deep.*est',
      'f1',
      'f*9',
      '*zzqq*.xyz',
      'many/f2',
      '[',
      'a)',
    ];
    for (const query of queries) expect(search.find(query), query).toEqual(walked(tree, query));
  });

  it('finds what that walk finds in a tree whose paths run over many chunks of text, ASCII or not', () => {
    const long = (i: number) => `${'n'.repeat(40 + (i % 50))}${i}${i % 9 === 0 ? 'ü.blp' : '.blp'}`;
    const files = Object.fromEntries(Array.from({ length: 1500 }, (_, i) => [long(i), 1]));
    const ascii = Object.fromEntries(Array.from({ length: 3000 }, (_, i) => [`${'n'.repeat(40 + (i % 50))}${i}.blp`, 1]));
    const tree = folder({ [`${'d'.repeat(300)}ß`]: files, plain: ascii, ...files });
    const search = new TreeSearch(tree);
    for (const query of ['*ü.blp', 'nnnn9', '99.blp$', 'ß/n*1ü', 'plain/n{45}1'])
      expect(search.find(query), query).toEqual(walked(tree, query));
  });

  it('finds what that walk finds around a path longer than a chunk of text', () => {
    const tree = folder({ a: { 'x.blp': 1 }, ['e'.repeat(70_000)]: { 'x.blp': 1, 'y.txt': 1 }, z: { 'x.blp': 1 } });
    const search = new TreeSearch(tree);
    for (const query of ['x.blp', 'e/[xy]', 'y.t', 'z/x', 'blp$']) expect(search.find(query), query).toEqual(walked(tree, query));
  });

  it('finds what that walk finds in folders some of whose files were removed, by name and by path', () => {
    const tree = folder({ ...some, maps: { ...some, blp: { ...some } }, many });
    for (const [at, removed] of [
      [tree, ['a.blp', 'x.mdx']],
      [tree.children.get('maps')!, ['A.BLP', 'maps', '(paren).txt']],
      [tree.children.get('many')!, ['f0.txt', 'f150.txt']],
    ] as const) {
      for (const name of removed) at.files.delete(name);
    }
    const search = new TreeSearch(tree);
    for (const query of ['*', '*.blp', '^maps', 'blp$', '\\w+\\.txt$', 'f1', 'maps/blp/a'])
      expect(search.find(query), query).toEqual(walked(tree, query));
  });

  it('finds the same whether the paths were written out ahead in idle slices, are still being written, or not', async () => {
    const wide = folder(Object.fromEntries(Array.from({ length: 400 }, (_, i) => [`d${i}`, { ...some, sub: { 'x.blp': 1 } }])));
    const expected = walked(wide, '*.blp');
    const early = new TreeSearch(wide);
    early.prepareWhileIdle();
    expect(early.find('*.blp')).toEqual(expected);
    const ahead = new TreeSearch(wide);
    ahead.prepareWhileIdle();
    await new Promise((resolve) => setTimeout(resolve, 200));
    expect(ahead.find('*.blp')).toEqual(expected);
    const stopped = new TreeSearch(wide);
    stopped.prepareWhileIdle()();
    expect(stopped.find('*.blp')).toEqual(expected);
  });

  it('finds a file below folders nested thousands deep', () => {
    const tree = folder({ 'x.blp': 1 });
    tree.children.set('d', nestedFolder(12_000, 'd', { 'x.blp': 2 }));
    expect(new TreeSearch(tree).find('x.blp')?.map((result) => [result.path, result.file.size])).toEqual([
      ['x.blp', 1],
      [`${'d/'.repeat(12_000)}x.blp`, 2],
    ]);
  });

  it('stops at 200 results, checking before each file and folder', () => {
    const files = Object.fromEntries(Array.from({ length: 150 }, (_, i) => [`f${i}.txt`, 1]));
    const big = folder({ ...files, sub: { ...files }, later: { 'f.txt': 1 } });
    const results = new TreeSearch(big).find('*.txt')!;
    expect(results).toHaveLength(200);
    expect(results[149].path).toBe('f149.txt');
    expect(results[199].path).toBe('sub/f49.txt');
    expect(new TreeSearch(folder(files)).find('f1')!.length).toBe(61);
  });
});

describe('sorting', () => {
  it('flips the direction on the same column and starts a new one ascending', () => {
    let sort = { key: 'name' as const, dir: 'asc' as const } as { key: 'name' | 'size'; dir: 'asc' | 'desc' };
    sort = nextSort(sort, 'size');
    expect([sort, sortMark('size', sort.key, sort.dir), sortMark('name', sort.key, sort.dir)]).toEqual([
      { key: 'size', dir: 'asc' },
      ' ▲',
      '',
    ]);
    sort = nextSort(sort, 'size');
    expect([sort.dir, sortMark('size', sort.key, sort.dir)]).toEqual(['desc', ' ▼']);
    expect(nextSort(sort, 'name')).toEqual({ key: 'name', dir: 'asc' });
  });

  it('orders folders by total size and keeps equal rows in tree order in both directions', () => {
    const tree = folder({ b: { x: 5 }, a: { y: 2, z: 3 }, c: { w: 1 }, d: { v: 0, u: 1 } });
    const rows = () => [...tree.children].map(([name, node]) => ({ name, node, stats: treeStats(node) }));
    const names = (sorted: { name: string }[]) => sorted.map((r) => r.name);
    expect(names(sortFolderRows(rows(), 'size', 'asc'))).toEqual(['c', 'd', 'b', 'a']);
    expect(names(sortFolderRows(rows(), 'size', 'desc'))).toEqual(['b', 'a', 'c', 'd']);
    expect(names(sortFolderRows(rows(), 'name', 'desc'))).toEqual(['d', 'c', 'b', 'a']);
  });

  it('sorts files by locale order of names or by size, stably', () => {
    const files = [file('b.txt', 2), file('B.txt', 1), file('a.txt', 2), file('ä.txt', 0), file('c.txt', 2)];
    expect(sortFiles([...files], 'name', 'asc').map((f) => f.name)).toEqual(['a.txt', 'ä.txt', 'b.txt', 'B.txt', 'c.txt']);
    expect(sortFiles([...files], 'size', 'desc').map((f) => f.name)).toEqual(['b.txt', 'a.txt', 'c.txt', 'B.txt', 'ä.txt']);
  });
});

describe('the rows of the folder tree', () => {
  it("lists open folders' sub-folders in locale order below them, never files", async () => {
    const { visibleTreeRows } = await import('../../../ui/components/browser/FolderTree.tsx');
    const tree = folder({ 'z.txt': 1, b: { y: { deep: {} } }, A: { 'f.txt': 1 }, a: { x: {} }, é: {} });
    const rows = (open: string[]) => visibleTreeRows(tree, new Set(open)).map((r) => `${'  '.repeat(r.depth)}${r.path.join('/')}`);
    expect(rows([''])).toEqual(['', '  a', '  A', '  b', '  é']);
    expect(rows(['', 'b', 'a'])).toEqual(['', '  a', '    a/x', '  A', '  b', '    b/y', '  é']);
    // A folder inside a closed one stays hidden even when it is open itself.
    expect(rows(['', 'b/y'])).toEqual(['', '  a', '  A', '  b', '  é']);
    expect(rows([])).toEqual(['']);
  });

  it('lists open folders nested thousands deep', async () => {
    const { visibleTreeRows } = await import('../../../ui/components/browser/FolderTree.tsx');
    const depth = 5500;
    const tree = folder({});
    tree.children.set('d', nestedFolder(depth, 'd', { e: {} }));
    const open = new Set(['']);
    for (let path = 'd'; open.size <= depth; path += '/d') open.add(path);
    const rows = visibleTreeRows(tree, open);
    expect(rows.length).toBe(depth + 2);
    expect(rows.at(-1)).toMatchObject({ depth: depth + 1, path: [...Array(depth).fill('d'), 'e'] });
  });
});
