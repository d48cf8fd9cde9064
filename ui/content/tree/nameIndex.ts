// The files of a tree by lower-cased name: a lookup by name anywhere in a tree of a million
// files would otherwise spell out and lower-case every name of it.
import { hashName, type FileEntry, type FileTable } from './fileTable.ts';
import type { FolderNode } from './folderNode.ts';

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
  private readonly firstLines: number[] = [];
  private readonly places = new Map<number, Int32Array>();
  // Open addressing: number + 1 of a name's first file, by hash of the lower-cased name; 0 for a free slot.
  private readonly slots: Int32Array;

  constructor(root: FolderNode) {
    const files = this.numberFolders(root);
    let capacity = 16;
    while (capacity < 2 * files) capacity *= 2;
    this.slots = new Int32Array(capacity);
    // While the index is made: each file's hash and folder by its number, so that the files met
    // on the way to a free slot are told apart without going to their folders.
    const hashes = new Int32Array(files);
    const folders = new Int32Array(files);
    for (let folder = 0, line = 0; folder < this.tables.length; folder++) {
      const table = this.tables[folder];
      const places = this.places.get(folder);
      for (let offset = 0; offset < table.size; offset++, line++) {
        hashes[line] = table.lowerNameHashAt(places?.[offset] ?? offset);
        folders[line] = folder;
      }
    }
    const mask = capacity - 1;
    for (let line = 0; line < files; line++) {
      const hash = hashes[line];
      for (let slot = hash & mask; ; slot = (slot + 1) & mask) {
        const held = this.slots[slot] - 1;
        if (held < 0) {
          this.slots[slot] = line + 1;
          break;
        }
        // An earlier file of the same lower-cased name is the one found.
        if (hashes[held] === hash && this.sameLowerName(folders[held], held, folders[line], line)) break;
      }
    }
  }

  /** True when the two files, given by their folders and numbers, have the same lower-cased name. */
  private sameLowerName(folder: number, line: number, otherFolder: number, otherLine: number): boolean {
    return this.tables[folder].sameLowerNameAt(this.placeOf(folder, line), this.tables[otherFolder], this.placeOf(otherFolder, otherLine));
  }

  /** Numbers the files of every folder in scan order; gives how many there are. */
  private numberFolders(root: FolderNode): number {
    let line = 0;
    const pending = [root];
    while (pending.length > 0) {
      const folder = pending.pop()!;
      const table = folder.files;
      if (table.size > 0) {
        if (!table.placesAreDense()) {
          const places = new Int32Array(table.size);
          let count = 0;
          table.forEachPlace((place) => (places[count++] = place));
          this.places.set(this.tables.length, places);
        }
        this.tables.push(table);
        this.firstLines.push(line);
        line += table.size;
      }
      // The sub-folders go onto the stack last to first, so that the first is gone through first.
      const from = pending.length;
      folder.children.forEach((child) => pending.push(child));
      for (let low = from, high = pending.length - 1; low < high; low++, high--) {
        const child = pending[low];
        pending[low] = pending[high];
        pending[high] = child;
      }
    }
    return line;
  }

  /** The folder of a file's number. */
  private folderOf(line: number): number {
    return lastAtMost(this.firstLines, line);
  }

  /** The place in its folder's table of a file's number. */
  private placeOf(folder: number, line: number): number {
    const offset = line - this.firstLines[folder];
    return this.places.get(folder)?.[offset] ?? offset;
  }

  /** The first file, in scan order, whose name lower-cased is `lower`; null when none is. */
  find(lower: string): FileEntry | null {
    const mask = this.slots.length - 1;
    for (let slot = hashName(lower) & mask; ; slot = (slot + 1) & mask) {
      const held = this.slots[slot];
      if (held === 0) return null;
      const folder = this.folderOf(held - 1);
      const table = this.tables[folder];
      const place = this.placeOf(folder, held - 1);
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
