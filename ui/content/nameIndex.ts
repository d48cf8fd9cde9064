// The files of a tree by lower-cased name: a lookup by name anywhere in a tree of a million
// files would otherwise spell out and lower-case every name of it.
import { hashName, type FileTable } from './fileTable.ts';
import { treeStats } from './format.ts';
import type { FileEntry, FolderNode } from './tree.ts';

const NO_PLACES = new Int32Array(0);

/**
 * Every file of a tree numbered in the order of the scan by name (depth first, each folder's
 * files before its sub-folders), and per lower-cased name the first file of that order, in a
 * hash table of numbers. A file's number leads to its folder's table and its place there; the
 * index holds no record and no text per file.
 */
export class NameIndex {
  private readonly tables: FileTable[] = [];
  // Per folder with files, in scan order: its first number, and its files' places when they are
  // not the table's places 0, 1, ... in order.
  private firstLines: number[] = [];
  private readonly places = new Map<number, Int32Array>();
  // Open addressing: number + 1 of a name's first file, by hash of the lower-cased name; 0 for a free slot.
  private readonly slots: Int32Array;
  private scratch = NO_PLACES;

  constructor(root: FolderNode) {
    let capacity = 16;
    while (capacity < 2 * treeStats(root).files) capacity *= 2;
    this.slots = new Int32Array(capacity);
    let line = 0;
    const pending = [root];
    while (pending.length > 0) {
      const folder = pending.pop()!;
      line = this.addFolder(folder.files, line);
      // Pushed last to first, so that the first sub-folder is gone through first.
      const children = [...folder.children.values()];
      for (let i = children.length - 1; i >= 0; i--) pending.push(children[i]);
    }
  }

  /** Numbers the table's files from `line` on and indexes the first of each name; gives the number after them. */
  private addFolder(table: FileTable, line: number): number {
    if (table.size === 0) return line;
    if (this.scratch.length < table.size) this.scratch = new Int32Array(table.size);
    const scratch = this.scratch;
    let count = 0;
    let inOrder = true;
    table.forEachPlace((place) => {
      if (place !== count) inOrder = false;
      scratch[count++] = place;
    });
    const folder = this.tables.length;
    if (!inOrder) this.places.set(folder, scratch.slice(0, count));
    this.tables.push(table);
    this.firstLines.push(line);
    for (let i = 0; i < count; i++) this.addFirst(table, scratch[i], line + i);
    return line + count;
  }

  /** Indexes the file unless an earlier file has its lower-cased name. */
  private addFirst(table: FileTable, place: number, line: number): void {
    const mask = this.slots.length - 1;
    const hash = table.lowerNameHashAt(place);
    let lower: string | null = null;
    for (let slot = hash & mask; ; slot = (slot + 1) & mask) {
      const held = this.slots[slot];
      if (held === 0) {
        this.slots[slot] = line + 1;
        return;
      }
      const [heldTable, heldPlace] = this.locate(held - 1);
      if (heldTable.lowerNameHashAt(heldPlace) !== hash) continue;
      lower ??= table.nameAt(place).toLowerCase();
      if (heldTable.lowerNameIsAt(heldPlace, lower)) return;
    }
  }

  /** The table and place of a file's number. */
  private locate(line: number): [FileTable, number] {
    const folder = lastAtMost(this.firstLines, line);
    const offset = line - this.firstLines[folder];
    return [this.tables[folder], this.places.get(folder)?.[offset] ?? offset];
  }

  /** The first file, in scan order, whose name lower-cased is `lower`; null when none is. */
  find(lower: string): FileEntry | null {
    const mask = this.slots.length - 1;
    for (let slot = hashName(lower) & mask; ; slot = (slot + 1) & mask) {
      const held = this.slots[slot];
      if (held === 0) return null;
      const [table, place] = this.locate(held - 1);
      if (table.lowerNameIsAt(place, lower)) return table.entryAt(place);
    }
  }
}

/** The last place of an ascending list whose value is at most `value`. */
function lastAtMost(sorted: readonly number[], value: number): number {
  let low = 0;
  let high = sorted.length - 1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (sorted[middle] <= value) low = middle;
    else high = middle - 1;
  }
  return low;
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
