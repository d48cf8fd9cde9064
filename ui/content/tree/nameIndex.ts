// The files of a tree by lower-cased name: a lookup by name anywhere in a tree of a million
// files would otherwise spell out and lower-case every name of it.
import { hashName, type FileEntry, type FileStore, type FileTable } from './fileTable.ts';
import { FolderMap } from './folderMap.ts';
import type { FolderNode } from './folderNode.ts';
import { workWhileIdle } from './idleWork.ts';
import { ChangesSeen } from './treeChanges.ts';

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
  private readonly mask: number;
  // The numbers of bucket b lie from starts[b] to starts[b + 1].
  private readonly starts: Int32Array;
  private readonly numbers: Int32Array;

  /**
   * The index of the files given by their numbers and hashes in scan order; `firstNumbers[i]` is
   * the number of `stores[i]`'s row 0; `seen` holds while the tree is as they were read from it.
   */
  constructor(
    readonly seen: ChangesSeen,
    private readonly stores: readonly FileStore[],
    private readonly firstNumbers: readonly number[],
    numbers: Int32Array,
    hashes: Int32Array,
  ) {
    const files = numbers.length;
    let buckets = MIN_BUCKETS;
    while (buckets * 8 < files) buckets *= 2;
    this.mask = buckets - 1;
    this.starts = new Int32Array(buckets + 1);
    this.numbers = new Int32Array(files);
    fillBuckets(hashes, numbers, this.mask, this.starts, this.numbers);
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
 * Makes a tree's index a table at a time, so that it can be made in short slices between other
 * work: each table's file numbers and lower-cased name hashes, then the buckets.
 */
class NameIndexBuilder {
  readonly seen = new ChangesSeen();
  private readonly tables: FileTable[];
  // Per file in scan order: its number, and the hash of its lower-cased name.
  private readonly numbers: Int32Array;
  private readonly hashes: Int32Array;
  private readonly stores: FileStore[] = [];
  private readonly firstNumbers: number[] = [];
  private nextTable = 0;
  private line = 0;

  constructor(root: FolderNode) {
    this.tables = tablesInScanOrder(root, this.seen);
    let files = 0;
    for (const table of this.tables) files += table.size;
    this.numbers = new Int32Array(files);
    this.hashes = new Int32Array(files);
  }

  /** Numbers the files of further tables until `deadline` (a `performance.now()` time) has passed; true once all are. */
  advance(deadline = Infinity): boolean {
    const { tables, numbers, hashes } = this;
    while (this.nextTable < tables.length) {
      const table = tables[this.nextTable++];
      const store = table.store;
      // The folders of a tree mostly share one store: most tables go on with the last one's.
      let known = this.stores[this.stores.length - 1] === store ? this.stores.length - 1 : this.stores.indexOf(store);
      if (known < 0) known = this.addStore(store);
      const firstNumber = this.firstNumbers[known];
      const from = this.line;
      const end = from + table.rowsInto(numbers, from);
      store.lowerNameHashesInto(numbers, from, end, hashes);
      for (let line = from; line < end; line++) numbers[line] += firstNumber;
      this.line = end;
      if (performance.now() >= deadline) break;
    }
    return this.nextTable === tables.length;
  }

  /** A store met for the first time: it takes the numbers after the last one's; gives its place. */
  private addStore(store: FileStore): number {
    const last = this.stores.length - 1;
    const first = last < 0 ? 0 : this.firstNumbers[last] + this.stores[last].rowsWritten;
    this.stores.push(store);
    this.firstNumbers.push(first);
    return this.stores.length - 1;
  }

  finish(): NameIndex {
    this.advance();
    return new NameIndex(this.seen, this.stores, this.firstNumbers, this.numbers, this.hashes);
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

/**
 * The file tables of the folders that hold files, in the order of the scan by name; the change
 * counts of every folder's files and sub-folders go into `seen`. The map of sub-folders that
 * the tree's own steps give a folder that has none takes none, and has no count.
 */
function tablesInScanOrder(root: FolderNode, seen: ChangesSeen): FileTable[] {
  const tables: FileTable[] = [];
  const pending = [root];
  const later = (child: FolderNode) => pending.push(child);
  while (pending.length > 0) {
    const folder = pending.pop()!;
    seen.note(folder.files.store.changes);
    if (folder.children instanceof FolderMap) seen.note(folder.children.changes);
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

// One index per tree, or its builder while it is made between other work; it goes with the tree.
const indexes = new WeakMap<FolderNode, NameIndex | NameIndexBuilder>();

/** The tree's index or builder, unless a folder of the tree has changed since it began. */
function currentFor(root: FolderNode): NameIndex | NameIndexBuilder | undefined {
  const index = indexes.get(root);
  return index?.seen.unchanged() ? index : undefined;
}

/** The name index of the tree below `root`, made now when it is not made yet or the tree has changed. */
export function nameIndexOf(root: FolderNode): NameIndex {
  let index = currentFor(root);
  if (!(index instanceof NameIndex)) {
    index = (index ?? new NameIndexBuilder(root)).finish();
    indexes.set(root, index);
  }
  return index;
}

/**
 * Starts making the tree's name index in short slices between other work, so that the first
 * lookup by name does not wait for it; gives the function that stops it.
 */
export function prepareNameIndexWhileIdle(root: FolderNode): () => void {
  return workWhileIdle((deadline) => {
    let builder = currentFor(root);
    if (builder instanceof NameIndex) return true;
    if (builder === undefined) indexes.set(root, (builder = new NameIndexBuilder(root)));
    if (!builder.advance(deadline)) return false;
    indexes.set(root, builder.finish());
    return true;
  });
}

/** Lets go of the tree's name index: the tree is no longer shown. */
export function dropNameIndex(root: FolderNode): void {
  indexes.delete(root);
}
