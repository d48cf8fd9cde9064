// The session's archive members by key prefix, held as bytes.
//
// The archive indexes of a large build list a million members. As a Map that costs an
// entry, a record and two key texts per member: hundreds of megabytes in the page and
// seconds of allocation. Here each key width has one packed key table (hexKeyMap.ts)
// whose entry numbers index flat columns of archive, offset, size and the key's digits
// past the prefix; records and texts are made only when read.
import { bytesToHex } from '../bytes/bytes.ts';
import { HexKeyMap } from '../bytes/hexKeyMap.ts';
import { grown } from '../bytes/typedArrays.ts';

/** Where an archive member lies: the archive's ordinal, and its byte range there. */
export interface ArchiveEntry {
  archiveIndex: number;
  offset: number;
  size: number;
}

/** The lookups that the session makes of its archive maps. */
export interface PrefixLookup<V> {
  readonly size: number;
  get(prefix: string): V | undefined;
  has(prefix: string): boolean;
}

/** Bytes of a key prefix: 18 hex digits. */
const PREFIX_BYTES = 9;
const FIRST_CAPACITY = 1024;
/**
 * The most members room is made for ahead: an estimate comes from what a server claims, so
 * past this the columns grow as members come.
 */
const MOST_RESERVED = 2 ** 21;

/** Archive ordinals up to this fit the 16-bit archive column; a larger one widens it to 32 bits. */
const MAX_SHORT_ARCHIVE = 0xffff;

/** The members whose prefixes have one width: the prefix's, or that of a shorter whole key. */
class MemberTable {
  readonly keys: HexKeyMap;
  private archives: Uint16Array | Uint32Array = new Uint16Array(FIRST_CAPACITY);
  private offsets = new Uint32Array(FIRST_CAPACITY);
  private sizes = new Uint32Array(FIRST_CAPACITY);
  /** Bytes of each entry's whole key when it is longer than the prefix, else 0. */
  private wholeLengths = new Uint8Array(FIRST_CAPACITY);
  /** The whole keys' bytes past the prefix, `tailStride` bytes per entry. */
  private tails = new Uint8Array(0);
  private tailStride = 0;
  wholeKeyCount = 0;

  constructor(
    readonly keyBytes: number,
    private readonly archivesPerBatch: number,
  ) {
    this.keys = new HexKeyMap(keyBytes, 0, FIRST_CAPACITY);
  }

  /**
   * Files a member, unless an archive of a later batch holds its prefix; true when the same
   * archive had filed this prefix before.
   */
  set(data: Uint8Array, keyStart: number, wholeBytes: number, archive: number, offset: number, size: number): boolean {
    const known = this.keys.size;
    const entry = this.keys.entryForBytes(data, keyStart);
    if (entry >= this.archives.length) this.resizeColumns(Math.max(FIRST_CAPACITY, this.archives.length * 2));
    if (archive > MAX_SHORT_ARCHIVE && this.archives instanceof Uint16Array) this.archives = Uint32Array.from(this.archives);
    if (entry < known && this.batchOf(this.archives[entry]) > this.batchOf(archive)) return false;
    const again = entry < known && this.archives[entry] === archive;
    this.archives[entry] = archive;
    this.offsets[entry] = offset;
    this.sizes[entry] = size;
    if (wholeBytes > this.keyBytes) this.setTail(entry, data, keyStart, wholeBytes);
    return again;
  }

  private batchOf(archive: number): number {
    return Math.floor(archive / this.archivesPerBatch);
  }

  private setTail(entry: number, data: Uint8Array, keyStart: number, wholeBytes: number): void {
    const tailBytes = wholeBytes - this.keyBytes;
    if (tailBytes > this.tailStride) this.widenTails(tailBytes);
    if (this.wholeLengths[entry] === 0) this.wholeKeyCount++;
    this.wholeLengths[entry] = wholeBytes;
    const at = entry * this.tailStride;
    for (let i = 0; i < tailBytes; i++) this.tails[at + i] = data[keyStart + this.keyBytes + i];
  }

  /** Makes room for `members` entries at once (see `ArchiveIndexMap.reserve`). */
  reserve(members: number): void {
    if (members <= this.archives.length) return;
    this.keys.reserve(members);
    this.resizeColumns(members);
  }

  private resizeColumns(capacity: number): void {
    this.archives = grown(this.archives, capacity);
    this.offsets = grown(this.offsets, capacity);
    this.sizes = grown(this.sizes, capacity);
    this.wholeLengths = grown(this.wholeLengths, capacity);
    if (this.tailStride > 0) this.tails = grown(this.tails, capacity * this.tailStride);
  }

  private widenTails(stride: number): void {
    const tails = new Uint8Array(this.archives.length * stride);
    for (let entry = 0; entry < this.keys.size; entry++) {
      const tailBytes = this.wholeLengths[entry] - this.keyBytes;
      for (let i = 0; i < tailBytes; i++) tails[entry * stride + i] = this.tails[entry * this.tailStride + i];
    }
    this.tails = tails;
    this.tailStride = stride;
  }

  entry(entry: number): ArchiveEntry {
    return { archiveIndex: this.archives[entry], offset: this.offsets[entry], size: this.sizes[entry] };
  }

  /** The whole key of an entry found by its prefix text, or undefined when it is no longer than that. */
  wholeKey(entry: number, prefix: string): string | undefined {
    const tailBytes = this.wholeLengths[entry] - this.keyBytes;
    if (tailBytes <= 0) return undefined;
    return prefix + bytesToHex(this.tails, entry * this.tailStride, tailBytes);
  }

  /**
   * Gives back the room reserved for entries that never came, once it is a quarter or more
   * of the columns: copying every column of a million members to give back a few percent
   * costs the page a garbage collection at the end of the load.
   */
  trim(): void {
    const count = this.keys.size;
    if (count * 4 > this.archives.length * 3) return;
    this.keys.trim();
    this.archives = this.archives.slice(0, count);
    this.offsets = this.offsets.slice(0, count);
    this.sizes = this.sizes.slice(0, count);
    this.wholeLengths = this.wholeLengths.slice(0, count);
    this.tails = this.tails.slice(0, count * this.tailStride);
  }
}

class WholeKeys implements PrefixLookup<string> {
  constructor(private readonly tables: readonly (MemberTable | undefined)[]) {}

  get size(): number {
    return this.tables[PREFIX_BYTES]?.wholeKeyCount ?? 0;
  }

  get(prefix: string): string | undefined {
    const table = this.tables[PREFIX_BYTES];
    const entry = table?.keys.entryOf(prefix) ?? -1;
    return entry < 0 ? undefined : table!.wholeKey(entry, prefix);
  }

  has(prefix: string): boolean {
    return this.get(prefix) !== undefined;
  }
}

/**
 * Prefix (the first 18 hex digits of a key, or the whole key when shorter) to the
 * archive entry filed last under it, with the whole key of the last member filed
 * under it whose key is longer than the prefix (`wholeKeys`).
 */
export class ArchiveIndexMap implements PrefixLookup<ArchiveEntry> {
  /**
   * The archives count in batches of `archivesPerBatch` consecutive ordinals, and a prefix
   * keeps the entry of the latest batch that holds it, whatever the order the batches are
   * filed in; within one batch the archive filed last wins. By default all are one batch.
   */
  constructor(private readonly archivesPerBatch = Infinity) {}

  /** By key width in bytes, up to the prefix's. */
  private readonly tables: (MemberTable | undefined)[] = [];

  /** Prefix to the whole key filed under it, for the keys longer than their prefix. */
  readonly wholeKeys: PrefixLookup<string> = new WholeKeys(this.tables);

  get size(): number {
    let count = 0;
    for (const table of this.tables) count += table?.keys.size ?? 0;
    return count;
  }

  /** The table of a prefix text's width, or undefined. */
  private tableFor(prefix: string): MemberTable | undefined {
    return prefix.length % 2 === 0 ? this.tables[prefix.length / 2] : undefined;
  }

  get(prefix: string): ArchiveEntry | undefined {
    const table = this.tableFor(prefix);
    const entry = table?.keys.entryOf(prefix) ?? -1;
    return entry < 0 ? undefined : table!.entry(entry);
  }

  has(prefix: string): boolean {
    return (this.tableFor(prefix)?.keys.entryOf(prefix) ?? -1) >= 0;
  }

  /** `get` of the prefix of the key of `keyBytes` bytes at `start`; no text is made. */
  getBytes(bytes: Uint8Array, start: number, keyBytes: number): ArchiveEntry | undefined {
    const table = this.tables[Math.min(keyBytes, PREFIX_BYTES)];
    const entry = table?.keys.entryOfBytes(bytes, start) ?? -1;
    return entry < 0 ? undefined : table!.entry(entry);
  }

  /**
   * Files the member whose key of `keyBytes` bytes starts at `keyStart`: its prefix's
   * entry becomes this archive, offset and size, and a key longer than the prefix is
   * kept whole. True when the same archive had filed this prefix before.
   */
  setMember(data: Uint8Array, keyStart: number, keyBytes: number, archive: number, offset: number, size: number): boolean {
    return this.tableOf(Math.min(keyBytes, PREFIX_BYTES)).set(data, keyStart, keyBytes, archive, offset, size);
  }

  /**
   * Makes room for `members` members whose keys are `keyBytes` long, at once: a load that
   * knows about how many members come files them without copying the columns at each
   * doubling, copies whose garbage the page's memory keeps. Less room is never taken.
   */
  reserve(keyBytes: number, members: number): void {
    this.tableOf(Math.min(keyBytes, PREFIX_BYTES)).reserve(Math.min(members, MOST_RESERVED));
  }

  private tableOf(width: number): MemberTable {
    let table = this.tables[width];
    if (table === undefined) {
      table = new MemberTable(width, this.archivesPerBatch);
      this.tables[width] = table;
    }
    return table;
  }

  /** Gives back the room reserved for members that never came. */
  trim(): void {
    for (const table of this.tables) table?.trim();
  }
}
