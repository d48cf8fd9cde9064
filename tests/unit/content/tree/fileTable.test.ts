// A folder's packed file table behaves as the ordered map it stands for: the same answers,
// the same order and the same records as a Map given the same steps.
import { describe, expect, it } from 'vitest';
import { buildListfileTree, buildTree, makeFolder, mergeTree, type FileEntry, type FolderNode } from '../../../../ui/content/index.ts';
import { FileStore, FileTable } from '../../../../ui/content/tree/fileTable.ts';

const record = (entry: FileEntry) => [entry.name, entry.size, entry.ekeyHex, entry.ckeyHex, [...entry.ekey]];

/** A small deterministic sequence, so that a failure can be replayed. */
function numbers(seed: number): () => number {
  let state = seed;
  return () => {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    return state >>> 8;
  };
}

// Records a table packs, and ones it keeps as they are: keys that are no lowercase hex of
// whole bytes, a CKey apart from the EKey, bytes that their hex does not spell.
const kinds: Array<(name: string, size: number) => FileEntry> = [
  (name, size) => ({ name, size, ekey: Uint8Array.of(1, 2), ekeyHex: '0102', ckeyHex: '0102' }),
  (name, size) => ({ name, size, ekey: Uint8Array.of(0xab), ekeyHex: 'ab', ckeyHex: 'cdef' }),
  (name, size) => ({ name, size, ekey: new Uint8Array(0), ekeyHex: '', ckeyHex: '' }),
  (name, size) => ({ name, size, ekey: new Uint8Array(9), ekeyHex: '0a', ckeyHex: '0a0b' }),
  (name, size) => ({ name, size, ekey: Uint8Array.of(0xab), ekeyHex: 'AB', ckeyHex: 'ab' }),
  (name, size) => ({ name, size, ekey: Uint8Array.of(0xab), ekeyHex: 'ab', ckeyHex: '' }),
  (name, size) => ({ name: `other ${name}`, size, ekey: Uint8Array.of(1), ekeyHex: '01', ckeyHex: '01' }),
  (name, size) => ({ name, size, ekey: Uint8Array.of(1), ekeyHex: '01', ckeyHex: 'abc' }),
];

function expectSame(table: FileTable, map: Map<string, FileEntry>): void {
  expect(table.size).toBe(map.size);
  expect([...table.keys()]).toEqual([...map.keys()]);
  expect([...table.values()].map(record)).toEqual([...map.values()].map(record));
  expect([...table].map(([name, entry]) => [name, record(entry)])).toEqual([...map].map(([name, entry]) => [name, record(entry)]));
  const visited: unknown[] = [];
  table.forEach((entry, name) => visited.push([name, record(entry)]));
  expect(visited).toEqual([...map].map(([name, entry]) => [name, record(entry)]));
  expect(table.totalSize()).toBe([...map.values()].reduce((sum, entry) => sum + entry.size, 0));
}

const manifest = Uint8Array.from({ length: 16 }, (_, i) => (i * 37 + 5) & 0xff);
const hex = (data: Uint8Array) => Buffer.from(data).toString('hex');

describe('FileTable', () => {
  it.each([
    ['a few names, looked at one by one', 6, 1],
    ['many names, found through the index', 300, 1],
    ['many names in three tables of one store, written by turns, each letting go of its index when left', 300, 3],
  ])('answers as a Map does over random steps: %s', (_, nameCount, tableCount) => {
    const next = numbers(nameCount);
    const store = new FileStore();
    const tables = Array.from({ length: tableCount }, () => new FileTable(store));
    const maps = tables.map(() => new Map<string, FileEntry>());
    let [table, map] = [tables[0], maps[0]];
    // Names of one number differ in their case, their first letter or their script.
    const names = Array.from(
      { length: nameCount },
      (_, i) => [`f${i >> 3}.blp`, `Név ${i}`, `Ω${i}`, `F${i >> 3}.BLP`, `g${i >> 3}.blp`][i % 5],
    );
    for (let step = 0; step < 4000; step++) {
      if (tableCount > 1 && step % 50 === 0) {
        table.releaseIndex();
        const pick = next() % tableCount;
        [table, map] = [tables[pick], maps[pick]];
      }
      const name = names[next() % names.length];
      const roll = next() % 10;
      if (roll < 4) {
        const entry = kinds[next() % kinds.length](name, next() % 5);
        table.set(name, entry);
        map.set(name, entry);
      } else if (roll < 6) {
        // Keys copied from a manifest's bytes; an ASCII name also given as bytes, after other bytes.
        const size = next() % 5;
        const [ekeyStart, ekeyLength, ckeyStart, ckeyLength] = [next() % 8, next() % 9, next() % 8, next() % 3];
        const ekey = manifest.slice(ekeyStart, ekeyStart + ekeyLength);
        const ckeyHex = ckeyLength === 0 ? hex(ekey) : hex(manifest.subarray(ckeyStart, ckeyStart + ckeyLength));
        const nameBytes = Uint8Array.from(name, (ch) => ch.charCodeAt(0));
        const asBytes = [...name].every((ch) => ch.charCodeAt(0) < 0x80) && (next() >> 7) % 2 === 0;
        if (asBytes) table.setPackedBytes(nameBytes, name.length, size, manifest, ekeyStart, ekeyLength, ckeyStart, ckeyLength);
        else table.setPacked(name, size, manifest, ekeyStart, ekeyLength, ckeyStart, ckeyLength);
        map.set(name, { name, size, ekey, ekeyHex: hex(ekey), ckeyHex });
      } else if (roll < 9) {
        expect(table.delete(name)).toBe(map.delete(name));
      } else {
        expect(table.has(name)).toBe(map.has(name));
        const found = table.get(name);
        expect(found === undefined ? undefined : record(found)).toEqual(map.has(name) ? record(map.get(name)!) : undefined);
      }
      if (step % 500 === 0) expectSame(table, map);
    }
    tables.forEach((each, i) => expectSame(each, maps[i]));
    table.clear();
    map.clear();
    tables.forEach((each, i) => expectSame(each, maps[i]));
  });

  // A table filled with consecutive rows of its store keeps them as a run: every change that a
  // run cannot stand for must leave the table answering as the Map does.
  type Change = (files: FileTable | Map<string, FileEntry>, other: FileTable) => void;
  const changes: Array<[string, Change]> = [
    ['nothing', () => {}],
    ['a file set again in its place', (files) => files.set('n1', kinds[1]('n1', 7))],
    ['the same record set again in its place', (files) => files.set('n1', files.get('n1')!)],
    ['a record of its own set under another name', (files) => files.set('copy', files.get('n0')!)],
    ['a removal', (files) => files.delete('n1')],
    ['a removal of the last file', (files) => files.delete('n2')],
    ['a removal of every file', (files) => ['n0', 'n1', 'n2'].forEach((name) => files.delete(name))],
    ['another table of the store written in between', (_, other) => other.set('o', kinds[0]('o', 1))],
    ['an emptying', (files) => files.clear()],
  ];
  describe.each([
    ['a few files', 3],
    ['more files than are looked at one by one', 40],
  ])('given %s written one after another', (_, count) => {
    it.each(changes)('answers as a Map does after %s and more files', (_, change) => {
      const store = new FileStore();
      const table = new FileTable(store);
      const other = new FileTable(store);
      const map = new Map<string, FileEntry>();
      for (let i = 0; i < count; i++) {
        const entry = kinds[0](`n${i}`, i);
        table.set(entry.name, entry);
        map.set(entry.name, entry);
      }
      change(table, other);
      change(map, other);
      expectSame(table, map);
      // A name set again after removal goes last; a present one stays in place.
      for (const name of ['n1', 'later', 'n2', 'n0']) {
        const entry = kinds[5](name, 9);
        table.set(name, entry);
        map.set(name, entry);
      }
      table.setPackedBytes(Uint8Array.of(0x6e, 0x33), 2, 4, manifest, 0, 2, 0, 0);
      map.set('n3', {
        name: 'n3',
        size: 4,
        ekey: manifest.slice(0, 2),
        ekeyHex: hex(manifest.subarray(0, 2)),
        ckeyHex: hex(manifest.subarray(0, 2)),
      });
      expectSame(table, map);
      for (const name of ['n0', 'n1', 'n2', 'n3', 'n39', 'later', 'copy', 'o']) {
        expect([table.has(name), table.get(name) && record(table.get(name)!)]).toEqual([
          map.has(name),
          map.get(name) && record(map.get(name)!),
        ]);
      }
      expect([...other.keys()]).toEqual(change === changes[7][1] ? ['o'] : []);
    });
  });

  it('keeps every size exactly, also those past 32 bits', () => {
    const sizes = [0, 7, 2 ** 32 - 1, 2 ** 32, 2 ** 40 + 5, 1.5, 3];
    const table = new FileTable();
    sizes.forEach((size, i) => table.set(`s${i}`, kinds[0](`s${i}`, size)));
    for (let i = 0; i < 40; i++) table.set(`t${i}`, kinds[0](`t${i}`, i));
    expect([...table.values()].map((entry) => entry.size)).toEqual([...sizes, ...Array.from({ length: 40 }, (_, i) => i)]);
  });

  it('copies the records of another table, and keeps those it had handed out', () => {
    const source = new FileTable();
    source.set('x', kinds[0]('x', 3));
    source.set('y', kinds[1]('y', 0));
    const target = new FileTable();
    for (const [name, entry] of source) target.set(name, entry);
    target.set('z', source.get('x')!);
    const before = target.get('x')!;
    target.set('x', kinds[2]('x', 9));
    source.clear();
    expect([...target].map(([name, entry]) => [name, record(entry)])).toEqual([
      ['x', ['x', 9, '', '', []]],
      ['y', ['y', 0, 'ab', 'cdef', [0xab]]],
      ['z', ['x', 3, '0102', '0102', [1, 2]]],
    ]);
    expect(record(before)).toEqual(['x', 3, '0102', '0102', [1, 2]]);
  });

  it('lists its places in order, and gives the name, its bytes and the record of each', () => {
    const table = new FileTable();
    for (const name of ['a', 'bb', 'Ω', 'dd']) table.set(name, kinds[0](name, name.charCodeAt(0)));
    table.delete('bb');
    const places: number[] = [];
    table.forEachPlace((place) => places.push(place));
    expect(places.map((place) => table.nameAt(place))).toEqual(['a', 'Ω', 'dd']);
    expect(places.map((place) => table.entryAt(place).size)).toEqual([0x61, 0x3a9, 0x64]);
    expect(places.map((place) => table.nameByteLength(place))).toEqual([1, -1, 2]);
    const bytes = new Uint8Array(4);
    table.copyNameBytes(places[2], bytes, 1);
    expect([...bytes]).toEqual([0, 0x64, 0x64, 0]);
  });
});

/** Folders and files in order, with every field of every file. */
function shape(folder: FolderNode | MapFolder): unknown[] {
  return [
    ...[...folder.children].map(([name, child]) => [`${name}/`, child.name, shape(child)]),
    ...[...folder.files].map(([name, entry]) => [name, ...record(entry)]),
  ];
}

// The tree model over plain Maps, step by step as it is written down: what the packed tables must give.
interface MapFolder {
  name: string;
  children: Map<string, MapFolder>;
  files: Map<string, FileEntry>;
}

const mapFolder = (name: string): MapFolder => ({ name, children: new Map(), files: new Map() });
const firstCaseless = <V>(map: Map<string, V>, name: string) => [...map.keys()].find((key) => key.toLowerCase() === name.toLowerCase());

function mapBuild(inputs: Array<{ path: string; size: number; ekeyHex: string; ckeyHex: string }>): MapFolder {
  const root = mapFolder('');
  for (const { path, size, ekeyHex, ckeyHex } of inputs) {
    const parts = path
      .replaceAll('\\', '/')
      .split('/')
      .filter((part) => part !== '');
    if (parts.length === 0) continue;
    let at = root;
    for (const part of parts.slice(0, -1)) {
      if (!at.children.has(part)) at.children.set(part, mapFolder(part));
      at = at.children.get(part)!;
    }
    const name = parts[parts.length - 1];
    at.files.set(name, { name, size, ekeyHex, ckeyHex, ekey: Uint8Array.from(Buffer.from(ekeyHex, 'hex')) });
  }
  return root;
}

function mapMerge(target: MapFolder, source: MapFolder | FolderNode): void {
  for (const [name, folder] of source.children) {
    const match = firstCaseless(target.children, name);
    if (match !== undefined) mapMerge(target.children.get(match)!, folder);
    else {
      const copy = mapFolder(name);
      target.children.set(name, copy);
      mapMerge(copy, folder);
    }
  }
  for (const [name, entry] of source.files) {
    const match = firstCaseless(target.files, name);
    if (match !== undefined && target.files.get(match)!.size > 0) continue;
    if (match !== undefined) target.files.delete(match);
    target.files.set(name, entry);
  }
}

describe('trees of packed tables', () => {
  it('are built and merged as the tree model over Maps is: order, names, case, size 0 giving way', () => {
    const next = numbers(7);
    const pick = (list: readonly string[]) => list[next() % list.length];
    const inputs = () =>
      Array.from({ length: 600 }, () => ({
        path: `${pick(['A', 'a', 'b', 'B/c', ''])}/${pick(['d', 'D', 'e', ''])}\\${pick(['x.blp', 'X.BLP', 'y', 'Y', 'index', `z${next() % 40}`, 'Ñ', 'ñ', 'ÿ'])}`,
        size: next() % 3,
        ekeyHex: pick(['00112233445566778899', 'ab']),
        ckeyHex: pick(['00112233445566778899', 'cd']),
      }));
    const first = inputs();
    const target = buildTree(first);
    const model = mapBuild(first);
    expect(shape(target)).toEqual(shape(model));
    const copy = makeFolder('');
    mergeTree(copy, target);
    const modelCopy = mapFolder('');
    mapMerge(modelCopy, model);
    expect(shape(copy)).toEqual(shape(modelCopy));
    const handedOver = makeFolder('');
    mergeTree(handedOver, buildTree(first), true);
    expect(shape(handedOver)).toEqual(shape(modelCopy));

    const listed = [
      { path: 'a/d/x.blp', ckeyHex: 'ab'.repeat(16) },
      { path: 'new/one', ckeyHex: 'cd'.repeat(16) },
    ];
    const encodingMap = new Map([['ab'.repeat(9), '12'.repeat(9)]]);
    for (let round = 0; round < 3; round++) {
      const more = inputs();
      mergeTree(target, buildTree(more), true);
      mapMerge(model, mapBuild(more));
    }
    mergeTree(target, buildListfileTree(listed, encodingMap), true);
    mapMerge(model, buildListfileTree(listed, encodingMap));
    expect(shape(target)).toEqual(shape(model));
  });
});
