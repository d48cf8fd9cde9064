// A folder's files packed in columns: a tree of a million files keeps no object and no map
// entry per file, and makes a file's record only when something asks for it.
import { bytesToHex, hexDigitValue, hexToBytes, keyPrefix, utf8DecodeAt } from '../bytes/bytes.ts';
import { grown } from '../bytes/typedArrays.ts';
import { ChangeCount } from './treeChanges.ts';

export interface FileEntry {
  readonly name: string;
  /** Content size in bytes; 0 where only the listfile knows the file. */
  readonly size: number;
  readonly ekey: Uint8Array;
  readonly ekeyHex: string;
  readonly ckeyHex: string;
}

const FIRST_ROWS = 16;
const NO_SIZES = new Uint32Array(0);
const NO_KEY_STARTS = new Int32Array(0);
const NO_KEYS = new Uint8Array(0);
const FIRST_KEY_BYTES = 256;
// Longest key text a packed row holds: its byte count is kept in one byte.
const MAX_PACKED_HEX = 2 * 255;
// A name's length is kept in two bytes; this one marks a name kept as text beside the bytes.
const NAME_AS_TEXT = 0xffff;

/** True for a name whose bytes a row holds: ASCII, its length below the mark. */
function isByteName(name: string): boolean {
  if (name.length >= NAME_AS_TEXT) return false;
  for (let i = 0; i < name.length; i++) if (name.charCodeAt(i) >= 0x80) return false;
  return true;
}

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

/** A map of EKey prefixes (`keyPrefix`) that can also be asked with a whole key's bytes. */
export interface EKeyLookup<V> {
  get(prefix: string): V | undefined;
  getBytes(bytes: Uint8Array, start: number, keyBytes: number): V | undefined;
}

/** What `lookup` holds under the prefix of the file's EKey; a packed file's key text is not made. */
export function findByEKey<V>(file: FileEntry, lookup: EKeyLookup<V>): V | undefined {
  return file instanceof StoredFile ? file.store.findByEKey(file.row, lookup) : lookup.get(keyPrefix(file.ekeyHex));
}

/**
 * The files of one tree, shared by its folders: per row a size and where its bytes lie in one
 * byte store: the EKey's length, the CKey's length (0: the same as the EKey), the name's length
 * in two bytes, both keys' bytes and the name's (an ASCII name; any other is kept as text beside).
 * A row is never changed once written, so the records handed out stay true. A file whose keys
 * do not fit that form keeps its own record.
 */
export class FileStore {
  /** Counts the changes of the tables that put their rows here and of the maps of folders made with them. */
  readonly changes = new ChangeCount();
  // An emptied tree makes a store for each of its folders: one holds nothing until it is written.
  private rowCount = 0;
  // Four bytes a size until one does not fit, then eight.
  private sizes: Uint32Array | Float64Array = NO_SIZES;
  // Where the row's bytes start in `keys`.
  private keyAt = NO_KEY_STARTS;
  private keys = NO_KEYS;
  private keysUsed = 0;
  private records: Map<number, FileEntry> | null = null;
  private textNames: Map<number, string> | null = null;

  /** How many rows have been written; each row's number is below it. */
  get rowsWritten(): number {
    return this.rowCount;
  }

  /** Makes room for `rows` more rows holding `bytes` more bytes, so that a store filled at once grows only once. */
  reserve(rows: number, bytes: number): void {
    if (this.rowCount + rows > this.sizes.length) this.growRows(this.rowCount + rows);
    if (this.keysUsed + bytes > this.keys.length) this.growKeys(this.keysUsed + bytes);
  }

  private growRows(capacity: number): void {
    this.sizes = grown(this.sizes, capacity);
    this.keyAt = grown(this.keyAt, capacity);
  }

  private growKeys(capacity: number): void {
    const keys = new Uint8Array(capacity);
    keys.set(this.keys.subarray(0, this.keysUsed));
    this.keys = keys;
  }

  /** A row of that size whose bytes start at `keyAt`. */
  private newRow(size: number, keyAt: number): number {
    const row = this.rowCount++;
    if (row === this.sizes.length) this.growRows(Math.max(FIRST_ROWS, row * 2));
    if (this.sizes instanceof Uint32Array && size >>> 0 !== size) this.sizes = Float64Array.from(this.sizes);
    this.sizes[row] = size;
    this.keyAt[row] = keyAt;
    return row;
  }

  private reserveKeys(need: number): number {
    const at = this.keysUsed;
    if (at + need > this.keys.length) this.growKeys(Math.max(FIRST_KEY_BYTES, this.keys.length * 2, at + need));
    this.keysUsed = at + need;
    return at;
  }

  /**
   * A row's bytes with its keys copied from `source` and its name's length (`NAME_AS_TEXT` for a
   * name kept as text), room left for a name of `nameBytes` bytes; where they start.
   */
  private packKeys(
    nameLength: number,
    nameBytes: number,
    source: Uint8Array,
    ekeyStart: number,
    ekeyLength: number,
    ckeyStart: number,
    ckeyLength: number,
  ): number {
    const at = this.reserveKeys(4 + ekeyLength + ckeyLength + nameBytes);
    const keys = this.keys;
    keys[at] = ekeyLength;
    keys[at + 1] = ckeyLength;
    keys[at + 2] = nameLength >> 8;
    keys[at + 3] = nameLength & 0xff;
    // Keys are a few bytes: a loop copies them without making a view of the source for each.
    for (let i = 0; i < ekeyLength; i++) keys[at + 4 + i] = source[ekeyStart + i];
    for (let i = 0; i < ckeyLength; i++) keys[at + 4 + ekeyLength + i] = source[ckeyStart + i];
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
    if (!isByteName(name)) {
      const row = this.newRow(size, this.packKeys(NAME_AS_TEXT, 0, source, ekeyStart, ekeyLength, ckeyStart, ckeyLength));
      (this.textNames ??= new Map()).set(row, name);
      return row;
    }
    const at = this.packKeys(name.length, name.length, source, ekeyStart, ekeyLength, ckeyStart, ckeyLength);
    const keys = this.keys;
    const nameStart = this.nameStart(at);
    for (let i = 0; i < name.length; i++) keys[nameStart + i] = name.charCodeAt(i);
    return this.newRow(size, at);
  }

  /** `addPacked` of the ASCII name in the first `nameLength` bytes of `name` (below `NAME_AS_TEXT`); no text is made. */
  addPackedBytes(
    name: Uint8Array,
    nameLength: number,
    size: number,
    source: Uint8Array,
    ekeyStart: number,
    ekeyLength: number,
    ckeyStart: number,
    ckeyLength: number,
  ): number {
    const at = this.packKeys(nameLength, nameLength, source, ekeyStart, ekeyLength, ckeyStart, ckeyLength);
    const keys = this.keys;
    const nameStart = this.nameStart(at);
    for (let i = 0; i < nameLength; i++) keys[nameStart + i] = name[i];
    return this.newRow(size, at);
  }

  /** A row holding the record under `name`: packed when its keys fit, else the record itself. */
  add(name: string, entry: FileEntry): number {
    if (entry instanceof StoredFile) return entry.store.copyRow(entry.row, name, this);
    const { ekeyHex, ckeyHex } = entry;
    const ckeyPacked = ckeyHex === ekeyHex ? '' : ckeyHex;
    const packable =
      entry.name === name && isPackableHex(ekeyHex) && (ckeyPacked !== '' || ckeyHex === ekeyHex) && isPackableHex(ckeyPacked);
    const keys = packable ? hexToBytes(ekeyHex + ckeyPacked) : NO_KEYS;
    const ekeyLength = ekeyHex.length / 2;
    if (!packable || !sameBytes(entry.ekey, keys.subarray(0, ekeyLength))) {
      const row = this.addPacked(name, entry.size, NO_KEYS, 0, 0, 0, 0);
      (this.records ??= new Map()).set(row, entry);
      return row;
    }
    return this.addPacked(name, entry.size, keys, 0, ekeyLength, ekeyLength, ckeyPacked.length / 2);
  }

  /** The row again in `into` (itself when that is this store), under `name`. */
  private copyRow(row: number, name: string, into: FileStore): number {
    const record = this.records?.get(row);
    if (record !== undefined) return into.add(name, record);
    if (!this.nameIs(row, name)) return into.add(name, this.entry(row, true));
    if (into === this) return row;
    const at = this.keyAt[row];
    const keys = this.keys;
    const ekeyLength = keys[at];
    return into.addPacked(name, this.sizes[row], keys, at + 4, ekeyLength, at + 4 + ekeyLength, keys[at + 1]);
  }

  private nameLength(at: number): number {
    return (this.keys[at + 2] << 8) | this.keys[at + 3];
  }

  private nameStart(at: number): number {
    return at + 4 + this.keys[at] + this.keys[at + 1];
  }

  name(row: number): string {
    const at = this.keyAt[row];
    const length = this.nameLength(at);
    return length === NAME_AS_TEXT ? this.textNames!.get(row)! : utf8DecodeAt(this.keys, this.nameStart(at), length);
  }

  /** The byte count of the row's name, or -1 for a name kept as text. */
  nameByteLength(row: number): number {
    const length = this.nameLength(this.keyAt[row]);
    return length === NAME_AS_TEXT ? -1 : length;
  }

  /** Copies the bytes of a name that the row holds as bytes into `into` at `at`. */
  copyNameBytes(row: number, into: Uint8Array, at: number): void {
    const start = this.nameStart(this.keyAt[row]);
    into.set(this.keys.subarray(start, start + this.nameLength(this.keyAt[row])), at);
  }

  /** True when the row's name is `name`; no text is made. */
  nameIs(row: number, name: string): boolean {
    const at = this.keyAt[row];
    const length = this.nameLength(at);
    if (length === NAME_AS_TEXT) return this.textNames!.get(row) === name;
    if (length !== name.length) return false;
    const keys = this.keys;
    const start = this.nameStart(at);
    for (let i = 0; i < length; i++) if (keys[start + i] !== name.charCodeAt(i)) return false;
    return true;
  }

  /** True when the row's name is the ASCII name in the first `length` bytes of `name`. */
  nameIsBytes(row: number, name: Uint8Array, length: number): boolean {
    const at = this.keyAt[row];
    if (this.nameLength(at) !== length) return false;
    const keys = this.keys;
    const start = this.nameStart(at);
    for (let i = 0; i < length; i++) if (keys[start + i] !== name[i]) return false;
    return true;
  }

  /** `hashName` of the row's name; no text is made. */
  nameHash(row: number): number {
    const at = this.keyAt[row];
    const length = this.nameLength(at);
    if (length === NAME_AS_TEXT) return hashName(this.textNames!.get(row)!);
    return hashBytes(this.keys, this.nameStart(at), length);
  }

  /**
   * `hashName` of the lower-cased name of each row of `rows` from `from` to `to`, into `into` at
   * the same places; an ASCII name is read from the store's bytes without making a text.
   */
  lowerNameHashesInto(rows: Int32Array, from: number, to: number, into: Int32Array): void {
    const keys = this.keys;
    const keyAt = this.keyAt;
    for (let i = from; i < to; i++) {
      const row = rows[i];
      const at = keyAt[row];
      const length = (keys[at + 2] << 8) | keys[at + 3];
      if (length === NAME_AS_TEXT) {
        into[i] = hashName(this.textNames!.get(row)!.toLowerCase());
        continue;
      }
      const start = at + 4 + keys[at] + keys[at + 1];
      const end = start + length;
      let hash = FNV_OFFSET;
      for (let j = start; j < end; j++) hash = Math.imul(hash ^ lowerAscii(keys[j]), FNV_PRIME);
      into[i] = hash;
    }
  }

  /** True when the row's name lower-cased is `lower`; an ASCII name is read without making a text. */
  lowerNameIs(row: number, lower: string): boolean {
    const at = this.keyAt[row];
    const length = this.nameLength(at);
    if (length === NAME_AS_TEXT) return this.textNames!.get(row)!.toLowerCase() === lower;
    if (length !== lower.length) return false;
    const keys = this.keys;
    const start = this.nameStart(at);
    for (let i = 0; i < length; i++) if (lowerAscii(keys[start + i]) !== lower.charCodeAt(i)) return false;
    return true;
  }

  /** True when lower-casing leaves the row's name as it is; an ASCII name is read without making a text. */
  nameIsOwnLowerCase(row: number): boolean {
    const at = this.keyAt[row];
    const length = this.nameLength(at);
    if (length === NAME_AS_TEXT) {
      const name = this.textNames!.get(row)!;
      return name.toLowerCase() === name;
    }
    const keys = this.keys;
    const start = this.nameStart(at);
    for (let i = 0; i < length; i++) if (keys[start + i] >= 0x41 && keys[start + i] <= 0x5a) return false;
    return true;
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

  /** The name of the row whose record is `file`: a packed row's record has spelt it out already. */
  private nameOf(row: number, file: FileEntry): string {
    return file instanceof StoredFile ? file.name : this.name(row);
  }

  /** Hands the row's record and name to `visit`, the name spelt out once. */
  visitNamed(row: number, visit: (file: FileEntry, name: string) => void): void {
    const file = this.entry(row);
    visit(file, this.nameOf(row, file));
  }

  /** The row's name and record, the name spelt out once. */
  named(row: number): [string, FileEntry] {
    const file = this.entry(row);
    return [this.nameOf(row, file), file];
  }

  ekeyHex(row: number): string {
    const at = this.keyAt[row];
    const length = this.keys[at];
    return length === 0 ? '' : bytesToHex(this.keys, at + 4, length);
  }

  ckeyHex(row: number): string {
    const at = this.keyAt[row];
    const length = this.keys[at + 1];
    return length === 0 ? this.ekeyHex(row) : bytesToHex(this.keys, at + 4 + this.keys[at], length);
  }

  /** What `lookup` holds under the row's EKey, asked with the key's bytes. */
  findByEKey<V>(row: number, lookup: EKeyLookup<V>): V | undefined {
    const at = this.keyAt[row];
    return lookup.getBytes(this.keys, at + 4, this.keys[at]);
  }

  ekey(row: number): Uint8Array {
    const at = this.keyAt[row];
    return this.keys.slice(at + 4, at + 4 + this.keys[at]);
  }
}

/** The record of a packed row, made when asked for; its key texts are spelt out at each read. */
class StoredFile implements FileEntry {
  // Spelt out once: sorting a listing reads it at every comparison.
  readonly name: string;

  constructor(
    readonly store: FileStore,
    readonly row: number,
  ) {
    this.name = store.name(row);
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
const FIRST_PLACES = 8;

const FNV_OFFSET = 0x811c9dc5;
const FNV_PRIME = 0x01000193;

/** An ASCII letter's lower-case form; any other byte as it is. */
function lowerAscii(byte: number): number {
  return byte >= 0x41 && byte <= 0x5a ? byte + 0x20 : byte;
}

/** The same hash for the same text (for an ASCII name, the same as `hashBytes` of its bytes); no object is made. */
export function hashName(name: string): number {
  let hash = FNV_OFFSET;
  for (let i = 0; i < name.length; i++) hash = Math.imul(hash ^ name.charCodeAt(i), FNV_PRIME);
  return hash >>> 0;
}

function hashBytes(bytes: Uint8Array, start: number, length: number): number {
  let hash = FNV_OFFSET;
  for (let i = 0; i < length; i++) hash = Math.imul(hash ^ bytes[start + i], FNV_PRIME);
  return hash >>> 0;
}

/**
 * One folder's files by name, in insertion order, with the surface of a map: setting a present
 * name replaces its file in place, a new name (also one removed just before) goes last. The
 * files lie in a `FileStore`; a record is made only for a file that is asked for.
 */
export class FileTable implements Iterable<[string, FileEntry]> {
  // The store that holds this table's rows; shared with the folders of the same tree.
  private heldStore: FileStore;
  // Store rows by place in the table's order, the first `placedCount` of the array; GONE where
  // a file was removed. Null while the files are one run of rows from `first` on, as a
  // manifest's walk puts a folder's files: such a table holds no array until a change breaks the run.
  private placed: Int32Array | null = null;
  private placedCount = 0;
  private first = 0;
  private live = 0;
  // Open addressing: place + 1 by hash of the name, 0 for a free slot; made once the table is big.
  private index: Int32Array | null = null;
  private indexed = 0;
  // Every name put since the table was made or emptied was its own lower-case form: a merge
  // then need not read the names again.
  private putOwnLowerCase = true;

  constructor(store = new FileStore()) {
    this.heldStore = store;
  }

  /** The store that holds this table's rows; shared with the folders of the same tree. */
  get store(): FileStore {
    return this.heldStore;
  }

  get size(): number {
    return this.live;
  }

  /** How many places the table's order has, removed files' places included. */
  private placeCount(): number {
    return this.placed === null ? this.live : this.placedCount;
  }

  /** The store row at a place; GONE where the file was removed. */
  private rowAt(place: number): number {
    return this.placed === null ? this.first + place : this.placed[place];
  }

  /** The run written out as places, before a change that a run cannot stand for. */
  private unpack(): Int32Array {
    const placed = new Int32Array(Math.max(FIRST_PLACES, this.live * 2));
    for (let place = 0; place < this.live; place++) placed[place] = this.first + place;
    this.placed = placed;
    this.placedCount = this.live;
    return placed;
  }

  /** Appends a row to the places written out. */
  private pushPlaced(row: number): void {
    let placed = this.placed ?? this.unpack();
    if (this.placedCount === placed.length) this.placed = placed = grown(placed, placed.length * 2);
    placed[this.placedCount++] = row;
  }

  /** The place of the name given as `text`, or (when that is null) as the first `length` of the ASCII `bytes`; -1 when absent. */
  private placeOf(text: string | null, bytes: Uint8Array, length: number): number {
    const store = this.store;
    const index = this.index ?? (this.placeCount() > SCAN_LIMIT ? this.makeIndex() : null);
    if (index === null) {
      const places = this.placeCount();
      for (let place = 0; place < places; place++) {
        const row = this.rowAt(place);
        if (row !== GONE && (text === null ? store.nameIsBytes(row, bytes, length) : store.nameIs(row, text))) return place;
      }
      return -1;
    }
    const mask = index.length - 1;
    const hash = text === null ? hashBytes(bytes, 0, length) : hashName(text);
    for (let slot = hash & mask; ; slot = (slot + 1) & mask) {
      const held = index[slot];
      if (held === 0) return -1;
      const row = this.rowAt(held - 1);
      if (row !== GONE && (text === null ? store.nameIsBytes(row, bytes, length) : store.nameIs(row, text))) return held - 1;
    }
  }

  private indexPlace(index: Int32Array, place: number): void {
    const mask = index.length - 1;
    let slot = this.store.nameHash(this.rowAt(place)) & mask;
    while (index[slot] !== 0) slot = (slot + 1) & mask;
    index[slot] = place + 1;
    this.indexed++;
  }

  /** The index made anew, for the live places only. */
  private makeIndex(): Int32Array {
    let capacity = 16;
    while (capacity < this.live * 4) capacity *= 2;
    const index = new Int32Array(capacity);
    this.index = index;
    this.indexed = 0;
    const places = this.placeCount();
    for (let place = 0; place < places; place++) if (this.rowAt(place) !== GONE) this.indexPlace(index, place);
    return index;
  }

  /** Files the place last appended; the index is made anew when it fills up. */
  private indexLastPlace(): void {
    if (this.index !== null && (this.indexed + 1) * 2 <= this.index.length) this.indexPlace(this.index, this.placeCount() - 1);
    else if (this.placeCount() > SCAN_LIMIT) this.makeIndex();
  }

  /** Lets go of the hash index of the names; the next lookup that needs one makes it again. */
  releaseIndex(): void {
    this.index = null;
    this.indexed = 0;
    // The table is built: the room left for more places goes too.
    if (this.placed !== null && this.placedCount < this.placed.length) this.placed = this.placed.slice(0, this.placedCount);
  }

  /** Puts the row at `place`, or last when that is -1. */
  private put(row: number, place: number): void {
    this.heldStore.changes.value++;
    if (this.putOwnLowerCase && !this.store.nameIsOwnLowerCase(row)) this.putOwnLowerCase = false;
    if (place >= 0) {
      if (this.placed === null && row === this.first + place) return;
      (this.placed ?? this.unpack())[place] = row;
      return;
    }
    if (this.placed === null && this.live === 0) this.first = row;
    // The next row of the run lengthens it; any other ends it.
    if (this.placed !== null || row !== this.first + this.live) this.pushPlaced(row);
    this.live++;
    this.indexLastPlace();
  }

  has(name: string): boolean {
    return this.placeOf(name, NO_KEYS, 0) >= 0;
  }

  get(name: string): FileEntry | undefined {
    const place = this.placeOf(name, NO_KEYS, 0);
    return place < 0 ? undefined : this.store.entry(this.rowAt(place));
  }

  set(name: string, entry: FileEntry): this {
    this.put(this.store.add(name, entry), this.placeOf(name, NO_KEYS, 0));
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
    const place = this.placeOf(name, NO_KEYS, 0);
    this.put(this.store.addPacked(name, size, source, ekeyStart, ekeyLength, ckeyStart, ckeyLength), place);
  }

  /** `setPacked` of the ASCII name in the first `nameLength` bytes of `name`; no text is made. */
  setPackedBytes(
    name: Uint8Array,
    nameLength: number,
    size: number,
    source: Uint8Array,
    ekeyStart: number,
    ekeyLength: number,
    ckeyStart: number,
    ckeyLength: number,
  ): void {
    const place = this.placeOf(null, name, nameLength);
    this.put(this.store.addPackedBytes(name, nameLength, size, source, ekeyStart, ekeyLength, ckeyStart, ckeyLength), place);
  }

  delete(name: string): boolean {
    const place = this.placeOf(name, NO_KEYS, 0);
    if (place < 0) return false;
    (this.placed ?? this.unpack())[place] = GONE;
    this.live--;
    this.heldStore.changes.value++;
    return true;
  }

  /** Empties the table and lets go of its store, which other folders may no longer keep alive through it. */
  clear(): void {
    // Whatever noted the old store's count learns of the change there; the new store counts anew.
    this.heldStore.changes.value++;
    this.heldStore = new FileStore();
    this.placed = null;
    this.placedCount = 0;
    this.first = 0;
    this.live = 0;
    this.index = null;
    this.indexed = 0;
    this.putOwnLowerCase = true;
  }

  /** True when lower-casing leaves every name as it is; ASCII names are read without making texts. */
  namesAreOwnLowerCase(): boolean {
    if (this.putOwnLowerCase) return true;
    const places = this.placeCount();
    for (let place = 0; place < places; place++) {
      const row = this.rowAt(place);
      if (row !== GONE && !this.store.nameIsOwnLowerCase(row)) return false;
    }
    return true;
  }

  /** The sum of the files' sizes. */
  totalSize(): number {
    let total = 0;
    const places = this.placeCount();
    for (let place = 0; place < places; place++) {
      const row = this.rowAt(place);
      if (row !== GONE) total += this.store.size(row);
    }
    return total;
  }

  /** The record of the file at a place that `forEachPlace` handed out. */
  entryAt(place: number): FileEntry {
    return this.store.entry(this.rowAt(place));
  }

  /** Writes the store rows of the files, in order, into `into` from `at` on (room for `size` of them); gives how many. */
  rowsInto(into: Int32Array, at: number): number {
    const placed = this.placed;
    if (placed === null) {
      for (let i = 0; i < this.live; i++) into[at + i] = this.first + i;
      return this.live;
    }
    let count = 0;
    for (let place = 0; place < this.placedCount; place++) {
      const row = placed[place];
      if (row !== GONE) into[at + count++] = row;
    }
    return count;
  }

  /** The name of the file at a place, spelt out now. */
  nameAt(place: number): string {
    return this.store.name(this.rowAt(place));
  }

  /** The byte count of the name at a place when the table holds it as ASCII bytes, else -1. */
  nameByteLength(place: number): number {
    return this.store.nameByteLength(this.rowAt(place));
  }

  /** Copies the bytes of the name at a place (see `nameByteLength`) into `into` at `at`. */
  copyNameBytes(place: number, into: Uint8Array, at: number): void {
    this.store.copyNameBytes(this.rowAt(place), into, at);
  }

  /** Each file with its name, in order, as `Map.forEach` hands them out; quicker than iterating. */
  forEach(visit: (file: FileEntry, name: string) => void): void {
    const places = this.placeCount();
    for (let place = 0; place < places; place++) {
      const row = this.rowAt(place);
      if (row !== GONE) this.store.visitNamed(row, visit);
    }
  }

  /** Hands each file's place to `visit`, in order. */
  forEachPlace(visit: (place: number) => void): void {
    const places = this.placeCount();
    for (let place = 0; place < places; place++) if (this.rowAt(place) !== GONE) visit(place);
  }

  *keys(): IterableIterator<string> {
    for (let place = 0; place < this.placeCount(); place++) {
      const row = this.rowAt(place);
      if (row !== GONE) yield this.store.name(row);
    }
  }

  *values(): IterableIterator<FileEntry> {
    for (let place = 0; place < this.placeCount(); place++) {
      const row = this.rowAt(place);
      if (row !== GONE) yield this.store.entry(row);
    }
  }

  *entries(): IterableIterator<[string, FileEntry]> {
    for (let place = 0; place < this.placeCount(); place++) {
      const row = this.rowAt(place);
      if (row !== GONE) yield this.store.named(row);
    }
  }

  [Symbol.iterator](): IterableIterator<[string, FileEntry]> {
    return this.entries();
  }
}
