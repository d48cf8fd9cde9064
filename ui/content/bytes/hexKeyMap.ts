// A map from fixed-width hex keys to fixed-width hex values, held as bytes.
//
// The encoding and download manifests of a large build list a million keys each;
// as a Map of strings that costs two strings and a map entry per key, seconds of
// allocation and garbage collection, and most of the heap the tree leaves free.
// Here an entry's key and value bytes lie in one record of a flat array, found
// through an open-addressing table of entry numbers tagged with their keys' hash bits;
// texts are made only when read.
// A map whose keys are the first bytes of their values keeps those bytes once.
import { bytesToHex, hexDigitValue } from './bytes.ts';

const EMPTY_SLOT = 0;

// A loop: for a handful of bytes a subarray view costs more than the copy.
function copyBytes(from: Uint8Array, start: number, to: Uint8Array, at: number, count: number): void {
  for (let i = 0; i < count; i++) to[at + i] = from[start + i];
}

function hashOf(bytes: Uint8Array, start: number, length: number): number {
  let h = 0x811c9dc5;
  for (let i = 0; i < length; i++) h = Math.imul(h ^ bytes[start + i], 0x01000193);
  return (h ^ (h >>> 15)) | 0;
}

/** A map's whole state as plain typed arrays: it crosses to another thread with its buffers transferred. */
export interface HexKeyMapParts {
  keyBytes: number;
  valueBytes: number;
  /** Where a record's value starts: after the key, or 0 where the key is the value's first bytes. */
  valueOffset: number;
  count: number;
  records: Uint8Array;
  slots: Int32Array;
}

export class HexKeyMap implements ReadonlyMap<string, string> {
  /** Each entry's key and value bytes, `recordBytes` per entry. */
  private records: Uint8Array;
  /**
   * Per slot, 0 when empty, else the entry number + 1 in the bits below the length (a power of
   * two) and the key hash's bits above them, so that a probe passes over another key without
   * reading its bytes.
   */
  private slots: Int32Array;
  private count = 0;
  private readonly recordBytes: number;
  private readonly probe: Uint8Array;

  constructor(
    /** Bytes per key; the texts have twice as many hex digits. */
    readonly keyBytes: number,
    readonly valueBytes: number,
    expectedEntries = 16,
    /** 0 for a map keyed by its values' first bytes (filled with `setValue`), else `keyBytes`. */
    private readonly valueOffset = keyBytes,
  ) {
    const capacity = Math.max(16, expectedEntries);
    this.recordBytes = valueOffset === 0 ? Math.max(keyBytes, valueBytes) : keyBytes + valueBytes;
    this.records = new Uint8Array(capacity * this.recordBytes);
    this.slots = new Int32Array(2 ** Math.ceil(Math.log2(capacity * 2)));
    this.probe = new Uint8Array(keyBytes);
  }

  /** A map whose key is the first `keyBytes` of each value, those bytes kept once; fill it with `setValue`. */
  static keyedByValuePrefix(keyBytes: number, valueBytes: number, expectedEntries?: number): HexKeyMap {
    return new HexKeyMap(Math.min(keyBytes, valueBytes), valueBytes, expectedEntries, 0);
  }

  /** The map over the parts of another map's `parts()`, without a copy. */
  static fromParts(parts: HexKeyMapParts): HexKeyMap {
    const map = new HexKeyMap(parts.keyBytes, parts.valueBytes, 0, parts.valueOffset);
    map.records = parts.records;
    map.slots = parts.slots;
    map.count = parts.count;
    return map;
  }

  /** The map's state; the arrays are the map's own, each the whole of its buffer. */
  parts(): HexKeyMapParts {
    const { keyBytes, valueBytes, valueOffset, count, records, slots } = this;
    return { keyBytes, valueBytes, valueOffset, count, records, slots };
  }

  get size(): number {
    return this.count;
  }

  /** The entry number of the key bytes at `start`, whose hash is `hash`, or -1. */
  private find(bytes: Uint8Array, start: number, hash: number): number {
    const width = this.keyBytes;
    const stride = this.recordBytes;
    const records = this.records;
    const slots = this.slots;
    const mask = slots.length - 1;
    for (let slot = hash & mask; ; slot = (slot + 1) & mask) {
      const stored = slots[slot];
      if (stored === EMPTY_SLOT) return -1;
      if (((stored ^ hash) & ~mask) !== 0) continue;
      const entry = (stored & mask) - 1;
      const at = entry * stride;
      let i = 0;
      while (i < width && records[at + i] === bytes[start + i]) i++;
      if (i === width) return entry;
    }
  }

  /**
   * Sets the value of the key bytes at `keyStart` to the value bytes at `valueStart`.
   * A key already present keeps its place and takes the new value.
   */
  setBytes(keySource: Uint8Array, keyStart: number, valueSource: Uint8Array, valueStart: number): void {
    if (this.valueOffset === 0 && this.keyBytes > 0) throw new Error('A map keyed by its values is filled with setValue');
    const entry = this.entryForBytes(keySource, keyStart);
    copyBytes(valueSource, valueStart, this.records, entry * this.recordBytes + this.valueOffset, this.valueBytes);
  }

  /** Files the value bytes at `start` under their first `keyBytes`, as `setBytes` would (`keyedByValuePrefix`). */
  setValue(source: Uint8Array, start: number): void {
    const entry = this.entryForBytes(source, start);
    copyBytes(source, start, this.records, entry * this.recordBytes, this.valueBytes);
  }

  /**
   * The entry number of the key bytes at `keyStart`, the key added (with zero value bytes)
   * when missing. Entries are numbered 0, 1, ... in order of first insertion, so that a
   * caller can keep more per entry in arrays of its own.
   */
  entryForBytes(keySource: Uint8Array, keyStart: number): number {
    const hash = hashOf(keySource, keyStart, this.keyBytes);
    let entry = this.find(keySource, keyStart, hash);
    if (entry < 0) {
      if ((this.count + 1) * 2 > this.slots.length) this.growSlots();
      if ((this.count + 1) * this.recordBytes > this.records.length) this.growRecords();
      entry = this.count++;
      copyBytes(keySource, keyStart, this.records, entry * this.recordBytes, this.keyBytes);
      this.place(entry, hash);
    }
    return entry;
  }

  /**
   * Makes room for `entries` entries at once, so that filling a map whose size is known
   * ahead does not copy its arrays at each doubling (their garbage stays in the page's memory).
   */
  reserve(entries: number): void {
    if (entries * this.recordBytes > this.records.length) this.resizeRecords(entries);
    const slotCount = 2 ** Math.ceil(Math.log2(entries * 2));
    if (slotCount > this.slots.length) this.resizeSlots(slotCount);
  }

  /** Gives back the room reserved for entries that never came. */
  trim(): void {
    const used = this.count * this.recordBytes;
    if (this.records.length > used) this.records = this.records.slice(0, used);
  }

  private place(entry: number, hash: number): void {
    const slots = this.slots;
    const mask = slots.length - 1;
    let slot = hash & mask;
    while (slots[slot] !== EMPTY_SLOT) slot = (slot + 1) & mask;
    slots[slot] = (hash & ~mask) | (entry + 1);
  }

  private growSlots(): void {
    this.resizeSlots(this.slots.length * 2);
  }

  private resizeSlots(slotCount: number): void {
    this.slots = new Int32Array(slotCount);
    const { records, recordBytes, keyBytes } = this;
    for (let entry = 0; entry < this.count; entry++) this.place(entry, hashOf(records, entry * recordBytes, keyBytes));
  }

  private growRecords(): void {
    this.resizeRecords(Math.max(16, this.count * 2));
  }

  private resizeRecords(entries: number): void {
    const records = new Uint8Array(entries * this.recordBytes);
    records.set(this.records.subarray(0, this.count * this.recordBytes));
    this.records = records;
  }

  /** The entry number of a key text, or -1 (also for a text that is no lowercase hex of the key width). */
  entryOf(key: string): number {
    if (key.length !== this.keyBytes * 2) return -1;
    for (let i = 0; i < this.keyBytes; i++) {
      const high = hexDigitValue(key.charCodeAt(2 * i));
      const low = hexDigitValue(key.charCodeAt(2 * i + 1));
      if (high < 0 || low < 0) return -1;
      this.probe[i] = (high << 4) | low;
    }
    return this.entryOfBytes(this.probe, 0);
  }

  /** The entry number of the key bytes at `start`, or -1. */
  entryOfBytes(bytes: Uint8Array, start: number): number {
    return this.find(bytes, start, hashOf(bytes, start, this.keyBytes));
  }

  private keyAt(entry: number): string {
    return this.keyBytes === 0 ? '' : bytesToHex(this.records, entry * this.recordBytes, this.keyBytes);
  }

  private valueAt(entry: number): string {
    return this.valueBytes === 0 ? '' : bytesToHex(this.records, entry * this.recordBytes + this.valueOffset, this.valueBytes);
  }

  get(key: string): string | undefined {
    const entry = this.entryOf(key);
    return entry < 0 ? undefined : this.valueAt(entry);
  }

  has(key: string): boolean {
    return this.entryOf(key) >= 0;
  }

  forEach(callback: (value: string, key: string, map: ReadonlyMap<string, string>) => void, thisArg?: unknown): void {
    for (let entry = 0; entry < this.count; entry++) callback.call(thisArg, this.valueAt(entry), this.keyAt(entry), this);
  }

  *entries(): MapIterator<[string, string]> {
    for (let entry = 0; entry < this.count; entry++) yield [this.keyAt(entry), this.valueAt(entry)];
  }

  *keys(): MapIterator<string> {
    for (let entry = 0; entry < this.count; entry++) yield this.keyAt(entry);
  }

  *values(): MapIterator<string> {
    for (let entry = 0; entry < this.count; entry++) yield this.valueAt(entry);
  }

  [Symbol.iterator](): MapIterator<[string, string]> {
    return this.entries();
  }
}
