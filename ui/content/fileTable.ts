// A folder's files packed in columns: a tree of a million files keeps no object and no map
// entry per file, and makes a file's record only when something asks for it.
import { bytesToHex, hexDigitValue, hexToBytes } from './bytes.ts';
import type { FileEntry } from './tree.ts';

const FIRST_ROWS = 16;
const NO_SIZES = new Float64Array(0);
const NO_KEY_STARTS = new Int32Array(0);
const NO_KEYS = new Uint8Array(0);
const FIRST_KEY_BYTES = 256;
// Longest key text a packed row holds: its byte count is kept in one byte.
const MAX_PACKED_HEX = 2 * 255;

/** True for lowercase hex text of whole bytes that a packed row can hold. */
function isPackableHex(text: string): boolean {
  if (text.length % 2 !== 0 || text.length > MAX_PACKED_HEX) return false;
  for (let i = 0; i < text.length; i++) if (hexDigitValue(text.charCodeAt(i)) < 0) return false;
  return true;
}

function sameBytes(a: Uint8Array, b: Uint8Array): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

/**
 * The files of one tree, shared by its folders: per row a name, a size and where its keys lie
 * in one byte store (the EKey's length, the CKey's length, 0 meaning the same as the EKey, and
 * both keys' bytes). A row is never changed once written, so the records handed out stay true.
 * A file whose keys do not fit that form keeps its own record.
 */
export class FileStore {
  // An emptied tree makes a store for each of its folders: one holds nothing until it is written.
  private names: string[] = [];
  private sizes = NO_SIZES;
  // Where the row's keys start in `keys`, or -1 for a row that keeps its own record.
  private keyAt = NO_KEY_STARTS;
  private keys = NO_KEYS;
  private keysUsed = 0;
  private records: Map<number, FileEntry> | null = null;

  private newRow(name: string, size: number, keyAt: number): number {
    const row = this.names.length;
    if (row === this.sizes.length) {
      const capacity = Math.max(FIRST_ROWS, row * 2);
      const sizes = new Float64Array(capacity);
      sizes.set(this.sizes);
      this.sizes = sizes;
      const keyAts = new Int32Array(capacity);
      keyAts.set(this.keyAt);
      this.keyAt = keyAts;
    }
    this.names.push(name);
    this.sizes[row] = size;
    this.keyAt[row] = keyAt;
    return row;
  }

  private reserveKeys(need: number): number {
    const at = this.keysUsed;
    if (at + need > this.keys.length) {
      const keys = new Uint8Array(Math.max(FIRST_KEY_BYTES, this.keys.length * 2, at + need));
      keys.set(this.keys.subarray(0, at));
      this.keys = keys;
    }
    this.keysUsed = at + need;
    return at;
  }

  /** A row whose keys are copied from `source`; lengths are below 256 and a CKey of length 0 stands for the EKey. */
  addPacked(
    name: string,
    size: number,
    source: Uint8Array,
    ekeyStart: number,
    ekeyLength: number,
    ckeyStart: number,
    ckeyLength: number,
  ): number {
    const at = this.reserveKeys(2 + ekeyLength + ckeyLength);
    const keys = this.keys;
    keys[at] = ekeyLength;
    keys[at + 1] = ckeyLength;
    // Keys are a few bytes: a loop copies them without making a view of the source for each.
    for (let i = 0; i < ekeyLength; i++) keys[at + 2 + i] = source[ekeyStart + i];
    for (let i = 0; i < ckeyLength; i++) keys[at + 2 + ekeyLength + i] = source[ckeyStart + i];
    return this.newRow(name, size, at);
  }

  /** A row holding the record under `name`: packed when its keys fit, else the record itself. */
  add(name: string, entry: FileEntry): number {
    if (entry instanceof StoredFile) return entry.store.copyRow(entry.row, name, this);
    const { ekeyHex, ckeyHex } = entry;
    const ckeyPacked = ckeyHex === ekeyHex ? '' : ckeyHex;
    const packable =
      entry.name === name &&
      isPackableHex(ekeyHex) &&
      (ckeyPacked !== '' || ckeyHex === ekeyHex) &&
      isPackableHex(ckeyPacked) &&
      sameBytes(entry.ekey, hexToBytes(ekeyHex));
    if (!packable) {
      const row = this.newRow(name, entry.size, -1);
      (this.records ??= new Map()).set(row, entry);
      return row;
    }
    const keys = hexToBytes(ekeyHex + ckeyPacked);
    return this.addPacked(name, entry.size, keys, 0, ekeyHex.length / 2, ekeyHex.length / 2, ckeyPacked.length / 2);
  }

  /** The row again in `into` (itself when that is this store), under `name`. */
  private copyRow(row: number, name: string, into: FileStore): number {
    const record = this.records?.get(row);
    if (record !== undefined) return into.add(name, record);
    if (into === this && this.names[row] === name) return row;
    if (this.names[row] !== name) return into.add(name, this.entry(row, true));
    const at = this.keyAt[row];
    const keys = this.keys;
    const ekeyLength = keys[at];
    return into.addPacked(name, this.sizes[row], keys, at + 2, ekeyLength, at + 2 + ekeyLength, keys[at + 1]);
  }

  name(row: number): string {
    return this.names[row];
  }

  size(row: number): number {
    return this.sizes[row];
  }

  /** The row's record; a packed row's is made now, or spelt out as a plain record when `plain`. */
  entry(row: number, plain = false): FileEntry {
    const record = this.records?.get(row);
    if (record !== undefined) return record;
    const file = new StoredFile(this, row);
    if (!plain) return file;
    return { name: file.name, size: file.size, ekey: file.ekey, ekeyHex: file.ekeyHex, ckeyHex: file.ckeyHex };
  }

  ekeyHex(row: number): string {
    const at = this.keyAt[row];
    const length = this.keys[at];
    return length === 0 ? '' : bytesToHex(this.keys, at + 2, length);
  }

  ckeyHex(row: number): string {
    const at = this.keyAt[row];
    const length = this.keys[at + 1];
    return length === 0 ? this.ekeyHex(row) : bytesToHex(this.keys, at + 2 + this.keys[at], length);
  }

  ekey(row: number): Uint8Array {
    const at = this.keyAt[row];
    return this.keys.slice(at + 2, at + 2 + this.keys[at]);
  }
}

/** The record of a packed row, made when asked for; its key texts are spelt out at each read. */
class StoredFile implements FileEntry {
  constructor(
    readonly store: FileStore,
    readonly row: number,
  ) {}

  get name(): string {
    return this.store.name(this.row);
  }

  get size(): number {
    return this.store.size(this.row);
  }

  get ekeyHex(): string {
    return this.store.ekeyHex(this.row);
  }

  get ckeyHex(): string {
    return this.store.ckeyHex(this.row);
  }

  get ekey(): Uint8Array {
    return this.store.ekey(this.row);
  }
}

// Up to this many files a name is found by looking at each; above it through a hash index.
const SCAN_LIMIT = 8;
const GONE = -1;

/** The same hash for the same text; no object is made. */
function hashName(name: string): number {
  let hash = 0x811c9dc5;
  for (let i = 0; i < name.length; i++) hash = Math.imul(hash ^ name.charCodeAt(i), 0x01000193);
  return hash >>> 0;
}

/**
 * One folder's files by name, in insertion order, with the surface of a map: setting a present
 * name replaces its file in place, a new name (also one removed just before) goes last. The
 * files lie in a `FileStore`; a record is made only for a file that is asked for.
 */
export class FileTable implements Iterable<[string, FileEntry]> {
  /** The store that holds this table's rows; shared with the folders of the same tree. */
  store: FileStore;
  // Store rows by place in the table's order; GONE where a file was removed.
  private placed: number[] = [];
  private live = 0;
  // Open addressing: place + 1 by hash of the name, 0 for a free slot; made once the table is big.
  private index: Int32Array | null = null;
  private indexed = 0;

  constructor(store = new FileStore()) {
    this.store = store;
  }

  get size(): number {
    return this.live;
  }

  /** The place of `name` in the table's order, or -1. */
  private placeOf(name: string): number {
    const placed = this.placed;
    const store = this.store;
    const index = this.index;
    if (index === null) {
      for (let place = 0; place < placed.length; place++) {
        const row = placed[place];
        if (row !== GONE && store.name(row) === name) return place;
      }
      return -1;
    }
    const mask = index.length - 1;
    for (let slot = hashName(name) & mask; ; slot = (slot + 1) & mask) {
      const held = index[slot];
      if (held === 0) return -1;
      const row = placed[held - 1];
      if (row !== GONE && store.name(row) === name) return held - 1;
    }
  }

  private indexPlace(index: Int32Array, place: number): void {
    const mask = index.length - 1;
    let slot = hashName(this.store.name(this.placed[place])) & mask;
    while (index[slot] !== 0) slot = (slot + 1) & mask;
    index[slot] = place + 1;
    this.indexed++;
  }

  /** Files the place last appended; the index is made anew, for the live places only, when it fills up. */
  private indexLastPlace(): void {
    const places = this.placed.length;
    if (this.index !== null && (this.indexed + 1) * 2 <= this.index.length) {
      this.indexPlace(this.index, places - 1);
      return;
    }
    if (places <= SCAN_LIMIT) return;
    let capacity = 16;
    while (capacity < this.live * 4) capacity *= 2;
    const index = new Int32Array(capacity);
    this.index = index;
    this.indexed = 0;
    for (let place = 0; place < places; place++) if (this.placed[place] !== GONE) this.indexPlace(index, place);
  }

  /** Puts the row at `place`, or last when that is -1. */
  private put(row: number, place: number): void {
    if (place >= 0) {
      this.placed[place] = row;
      return;
    }
    this.placed.push(row);
    this.live++;
    this.indexLastPlace();
  }

  has(name: string): boolean {
    return this.placeOf(name) >= 0;
  }

  get(name: string): FileEntry | undefined {
    const place = this.placeOf(name);
    return place < 0 ? undefined : this.store.entry(this.placed[place]);
  }

  set(name: string, entry: FileEntry): this {
    this.put(this.store.add(name, entry), this.placeOf(name));
    return this;
  }

  /** `set` of a file whose keys are copied from `source` (see `FileStore.addPacked`). */
  setPacked(
    name: string,
    size: number,
    source: Uint8Array,
    ekeyStart: number,
    ekeyLength: number,
    ckeyStart: number,
    ckeyLength: number,
  ): void {
    const place = this.placeOf(name);
    this.put(this.store.addPacked(name, size, source, ekeyStart, ekeyLength, ckeyStart, ckeyLength), place);
  }

  delete(name: string): boolean {
    const place = this.placeOf(name);
    if (place < 0) return false;
    this.placed[place] = GONE;
    this.live--;
    return true;
  }

  /** Empties the table and lets go of its store, which other folders may no longer keep alive through it. */
  clear(): void {
    this.store = new FileStore();
    this.placed = [];
    this.live = 0;
    this.index = null;
    this.indexed = 0;
  }

  /** The sum of the files' sizes. */
  totalSize(): number {
    let total = 0;
    for (const row of this.placed) if (row !== GONE) total += this.store.size(row);
    return total;
  }

  /** Hands each file's name and place to `visit`, in order, without making a record. */
  forEachName(visit: (name: string, place: number) => void): void {
    const placed = this.placed;
    for (let place = 0; place < placed.length; place++) {
      const row = placed[place];
      if (row !== GONE) visit(this.store.name(row), place);
    }
  }

  /** The record of the file at a place that `forEachName` handed out. */
  entryAt(place: number): FileEntry {
    return this.store.entry(this.placed[place]);
  }

  *keys(): IterableIterator<string> {
    for (let place = 0; place < this.placed.length; place++) {
      const row = this.placed[place];
      if (row !== GONE) yield this.store.name(row);
    }
  }

  *values(): IterableIterator<FileEntry> {
    for (let place = 0; place < this.placed.length; place++) {
      const row = this.placed[place];
      if (row !== GONE) yield this.store.entry(row);
    }
  }

  *entries(): IterableIterator<[string, FileEntry]> {
    for (let place = 0; place < this.placed.length; place++) {
      const row = this.placed[place];
      if (row !== GONE) yield [this.store.name(row), this.store.entry(row)];
    }
  }

  [Symbol.iterator](): IterableIterator<[string, FileEntry]> {
    return this.entries();
  }
}
