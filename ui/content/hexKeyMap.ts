// A map from fixed-width hex keys to fixed-width hex values, held as bytes.
//
// The encoding and download manifests of a large build list a million keys each;
// as a Map of strings that costs two strings and a map entry per key, seconds of
// allocation and garbage collection, and most of the heap the tree leaves free.
// Here a key and its value take their bytes in two flat arrays, found through an
// open-addressing table of entry numbers; texts are made only when read.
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
  count: number;
  keyData: Uint8Array;
  valueData: Uint8Array;
  hashes: Int32Array;
  slots: Int32Array;
}

export class HexKeyMap implements ReadonlyMap<string, string> {
  private keyData: Uint8Array;
  private valueData: Uint8Array;
  /** Each entry's key hash, so that a probe compares key bytes only on a likely match. */
  private hashes: Int32Array;
  /** Entry number + 1 per slot, 0 for an empty slot; the length is a power of two. */
  private slots: Int32Array;
  private count = 0;
  private readonly probe: Uint8Array;

  constructor(
    /** Bytes per key; the texts have twice as many hex digits. */
    readonly keyBytes: number,
    readonly valueBytes: number,
    expectedEntries = 16,
  ) {
    const capacity = Math.max(16, expectedEntries);
    this.keyData = new Uint8Array(capacity * keyBytes);
    this.valueData = new Uint8Array(capacity * valueBytes);
    this.hashes = new Int32Array(capacity);
    this.slots = new Int32Array(2 ** Math.ceil(Math.log2(capacity * 2)));
    this.probe = new Uint8Array(keyBytes);
  }

  /** The map over the parts of another map's `parts()`, without a copy. */
  static fromParts(parts: HexKeyMapParts): HexKeyMap {
    const map = new HexKeyMap(parts.keyBytes, parts.valueBytes, 0);
    map.keyData = parts.keyData;
    map.valueData = parts.valueData;
    map.hashes = parts.hashes;
    map.slots = parts.slots;
    map.count = parts.count;
    return map;
  }

  /** The map's state; the arrays are the map's own, each the whole of its buffer. */
  parts(): HexKeyMapParts {
    const { keyBytes, valueBytes, count, keyData, valueData, hashes, slots } = this;
    return { keyBytes, valueBytes, count, keyData, valueData, hashes, slots };
  }

  get size(): number {
    return this.count;
  }

  /** The entry number of the key bytes at `start`, whose hash is `hash`, or -1. */
  private find(bytes: Uint8Array, start: number, hash: number): number {
    const width = this.keyBytes;
    const keys = this.keyData;
    const hashes = this.hashes;
    const slots = this.slots;
    const mask = slots.length - 1;
    for (let slot = hash & mask; ; slot = (slot + 1) & mask) {
      const stored = slots[slot];
      if (stored === EMPTY_SLOT) return -1;
      const entry = stored - 1;
      if (hashes[entry] !== hash) continue;
      const at = entry * width;
      let i = 0;
      while (i < width && keys[at + i] === bytes[start + i]) i++;
      if (i === width) return entry;
    }
  }

  /**
   * Sets the value of the key bytes at `keyStart` to the value bytes at `valueStart`.
   * A key already present keeps its place and takes the new value.
   */
  setBytes(keySource: Uint8Array, keyStart: number, valueSource: Uint8Array, valueStart: number): void {
    const entry = this.entryForBytes(keySource, keyStart);
    copyBytes(valueSource, valueStart, this.valueData, entry * this.valueBytes, this.valueBytes);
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
      if (this.count >= this.hashes.length) this.growEntries();
      entry = this.count++;
      copyBytes(keySource, keyStart, this.keyData, entry * this.keyBytes, this.keyBytes);
      this.hashes[entry] = hash;
      this.place(entry);
    }
    return entry;
  }

  /** Gives back the room reserved for entries that never came. */
  trim(): void {
    if (this.hashes.length > this.count) this.hashes = this.hashes.slice(0, this.count);
    if (this.keyData.length > this.count * this.keyBytes) this.keyData = this.keyData.slice(0, this.count * this.keyBytes);
    if (this.valueData.length > this.count * this.valueBytes) this.valueData = this.valueData.slice(0, this.count * this.valueBytes);
  }

  private place(entry: number): void {
    const slots = this.slots;
    const mask = slots.length - 1;
    let slot = this.hashes[entry] & mask;
    while (slots[slot] !== EMPTY_SLOT) slot = (slot + 1) & mask;
    slots[slot] = entry + 1;
  }

  private growSlots(): void {
    this.slots = new Int32Array(this.slots.length * 2);
    for (let entry = 0; entry < this.count; entry++) this.place(entry);
  }

  private growEntries(): void {
    const capacity = Math.max(16, this.count * 2);
    const hashes = new Int32Array(capacity);
    hashes.set(this.hashes.subarray(0, this.count));
    this.hashes = hashes;
    const keys = new Uint8Array(capacity * this.keyBytes);
    keys.set(this.keyData.subarray(0, this.count * this.keyBytes));
    this.keyData = keys;
    const values = new Uint8Array(capacity * this.valueBytes);
    values.set(this.valueData.subarray(0, this.count * this.valueBytes));
    this.valueData = values;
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
    return this.find(this.probe, 0, hashOf(this.probe, 0, this.keyBytes));
  }

  private keyAt(entry: number): string {
    return this.keyBytes === 0 ? '' : bytesToHex(this.keyData, entry * this.keyBytes, this.keyBytes);
  }

  private valueAt(entry: number): string {
    return this.valueBytes === 0 ? '' : bytesToHex(this.valueData, entry * this.valueBytes, this.valueBytes);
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
