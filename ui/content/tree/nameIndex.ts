// The files of a tree by lower-cased name: a lookup by name anywhere in a tree of a million
// files would otherwise spell out and lower-case every name of it.
import { hashName, type FileEntry, type FileStore, type FileTable } from './fileTable.ts';
import type { FolderNode } from './folderNode.ts';

const MIN_BUCKETS = 16;

/**
 * Every file of a tree by the hash of its lower-cased name, in buckets that each keep the
 * order of the scan by name (depth first, each folder's files before its sub-folders): the
 * first file of a bucket that has the name sought is the scan's. A file is held as a number,
 * its row plus the number given to its store's first row; the index holds no record and no
 * text per file. Made in a few passes over flat columns, it reads no name twice and makes no
 * comparison of names: a lookup compares the few files of one bucket.
 */
export class NameIndex {
  private readonly stores: FileStore[] = [];
  private readonly firstNumbers: number[] = [];
  private readonly mask: number;
  // The numbers of bucket b lie from starts[b] to starts[b + 1].
  private readonly starts: Int32Array;
  private readonly numbers: Int32Array;

  constructor(root: FolderNode) {
    const tables = tablesInScanOrder(root);
    let files = 0;
    for (const table of tables) files += table.size;
    // Per file in scan order: its number, and the hash of its lower-cased name.
    const numbers = new Int32Array(files);
    const hashes = new Int32Array(files);
    this.numberFiles(tables, numbers, hashes);
    let buckets = MIN_BUCKETS;
    while (buckets * 8 < files) buckets *= 2;
    this.mask = buckets - 1;
    this.starts = new Int32Array(buckets + 1);
    this.numbers = new Int32Array(files);
    fillBuckets(hashes, numbers, this.mask, this.starts, this.numbers);
  }

  /** Writes each file's number and hash into `numbers` and `hashes`, table after table. */
  private numberFiles(tables: readonly FileTable[], numbers: Int32Array, hashes: Int32Array): void {
    let line = 0;
    let store: FileStore | null = null;
    let firstNumber = 0;
    for (let t = 0; t < tables.length; t++) {
      const table = tables[t];
      if (table.store !== store) {
        store = table.store;
        let known = this.stores.indexOf(store);
        if (known < 0) known = this.addStore(store);
        firstNumber = this.firstNumbers[known];
      }
      const end = line + table.rowsInto(numbers, line);
      store.lowerNameHashesInto(numbers, line, end, hashes);
      for (; line < end; line++) numbers[line] += firstNumber;
    }
  }

  /** A store met for the first time: it takes the numbers after the last one's; gives its place. */
  private addStore(store: FileStore): number {
    const last = this.stores.length - 1;
    const first = last < 0 ? 0 : this.firstNumbers[last] + this.stores[last].rowsWritten;
    this.stores.push(store);
    this.firstNumbers.push(first);
    return this.stores.length - 1;
  }

  /** The first file, in scan order, whose name lower-cased is `lower`; null when none is. */
  find(lower: string): FileEntry | null {
    const bucket = hashName(lower) & this.mask;
    for (let i = this.starts[bucket]; i < this.starts[bucket + 1]; i++) {
      const number = this.numbers[i];
      let at = this.stores.length - 1;
      while (this.firstNumbers[at] > number) at--;
      const row = number - this.firstNumbers[at];
      if (this.stores[at].lowerNameIs(row, lower)) return this.stores[at].entry(row);
    }
    return null;
  }
}

/**
 * Puts the numbers into the buckets of their hashes, each bucket in the numbers' order: counts
 * each bucket's numbers, sums the counts up to where each bucket ends, then fills each bucket
 * from its end with its numbers from the last, so that it ends up starting where it begins.
 */
function fillBuckets(hashes: Int32Array, numbers: Int32Array, mask: number, starts: Int32Array, into: Int32Array): void {
  const files = numbers.length;
  for (let line = 0; line < files; line++) starts[hashes[line] & mask]++;
  for (let bucket = 1; bucket <= mask; bucket++) starts[bucket] += starts[bucket - 1];
  starts[mask + 1] = files;
  for (let line = files - 1; line >= 0; line--) into[--starts[hashes[line] & mask]] = numbers[line];
}

/** The file tables of the folders that hold files, in the order of the scan by name. */
function tablesInScanOrder(root: FolderNode): FileTable[] {
  const tables: FileTable[] = [];
  const pending = [root];
  const later = (child: FolderNode) => pending.push(child);
  while (pending.length > 0) {
    const folder = pending.pop()!;
    if (folder.files.size > 0) tables.push(folder.files);
    if (folder.children.size === 0) continue;
    // The sub-folders go onto the stack last to first, so that the first is gone through first.
    const from = pending.length;
    folder.children.forEach(later);
    for (let low = from, high = pending.length - 1; low < high; low++, high--) {
      const child = pending[low];
      pending[low] = pending[high];
      pending[high] = child;
    }
  }
  return tables;
}

// One index per tree, made on first need; it goes with the tree.
const indexes = new WeakMap<FolderNode, NameIndex>();

/** The name index of the tree below `root`, made now when it has none. */
export function nameIndexOf(root: FolderNode): NameIndex {
  let index = indexes.get(root);
  if (index === undefined) {
    index = new NameIndex(root);
    indexes.set(root, index);
  }
  return index;
}

/** Lets go of the tree's name index: the tree changed, or is no longer shown. */
export function dropNameIndex(root: FolderNode): void {
  indexes.delete(root);
}
