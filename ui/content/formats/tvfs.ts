// Reader of TVFS manifests: a prefix tree of path fragments whose file nodes lead,
// through span lists, to the records that hold each file's keys.
import { bytesToHex, hexToBytes, readU32BE, readU32LE, readUintBE, utf8DecodeAt } from '../bytes/bytes.ts';

export interface TvfsEntry {
  path: string;
  readonly size: number;
  readonly ekey: Uint8Array;
  readonly ekeyHex: string;
  readonly ckeyHex: string;
  /** The entry is itself one of the build's TVFS manifests. */
  readonly isSubTVFS: boolean;
  readonly subEKey: string;
  /** The path's last name as the walk joined it from its fragments (a guess the tree checks): lets the tree keep it without a slice of the path. */
  leafName: string;
}

/**
 * One listed file. The EKey bytes are spelt out from `ekeyHex` when asked for, so a
 * manifest's walk does not make a byte array per file.
 */
class TvfsFile implements TvfsEntry {
  constructor(
    public path: string,
    public leafName: string,
    readonly size: number,
    readonly ekeyHex: string,
    readonly ckeyHex: string,
    readonly isSubTVFS: boolean,
  ) {}

  get ekey(): Uint8Array {
    return hexToBytes(this.ekeyHex);
  }

  get subEKey(): string {
    return this.ekeyHex;
  }
}

const TVFS_SIGNATURE = 0x54564653;
const INCLUDE_CKEY = 1;
const MAX_SPANS = 224;
const FOLDER_BIT = 0x80000000;
// Far beyond any real layout, well within the stack.
const MAX_FOLDER_DEPTH = 512;
// Far beyond any real path. Every file below a folder repeats the folder's path, so without a
// bound a small manifest of long nested names spells out gigabytes of paths.
const MAX_PATH_LENGTH = 1024;

/** Bytes needed for an offset into a table of n bytes. */
export function byteWidthFor(n: number): number {
  if (n > 0xffffff) return 4;
  if (n > 0xffff) return 3;
  if (n > 0xff) return 2;
  return 1;
}

const NO_BYTES = new Uint8Array(0);

/** What a name fragment's bytes hold: ASCII alone (then the bytes are its text), other text, or a separator. */
export type FragmentKind = 'ascii' | 'text' | 'separator';

/** A name fragment of the path table: where its bytes lie in the manifest; its text is made when asked for. */
class NameFragment {
  bytes: Uint8Array = NO_BYTES;
  nameStart = 0;
  nameLength = 0;
  private decodedName: string | null = '';

  protected setName(bytes: Uint8Array, start: number, length: number): void {
    this.bytes = bytes;
    this.nameStart = start;
    this.nameLength = length;
    this.decodedName = length === 0 ? '' : null;
  }

  /** The fragment's text, backslashes made "/". */
  get name(): string {
    if (this.decodedName === null) {
      const name = utf8DecodeAt(this.bytes, this.nameStart, this.nameLength);
      this.decodedName = name.indexOf('\\') >= 0 ? name.replaceAll('\\', '/') : name;
    }
    return this.decodedName;
  }

  /** True when the text is empty: no bytes, or a byte-order mark alone, which decoding drops. */
  nameIsEmpty(): boolean {
    return this.nameLength === 0 || (this.bytes[this.nameStart] === 0xef && this.name === '');
  }

  /**
   * What the fragment's bytes hold. A byte below 0x80 always decodes as itself, so a fragment
   * without the byte of either separator holds none in its text either.
   */
  nameKind(): FragmentKind {
    const bytes = this.bytes;
    const end = this.nameStart + this.nameLength;
    let kind: FragmentKind = 'ascii';
    for (let i = this.nameStart; i < end; i++) {
      const b = bytes[i];
      if (b === 0x2f || b === 0x5c) return 'separator';
      if (b >= 0x80) kind = 'text';
    }
    return kind;
  }
}

// Tells the levels of all walks apart, so that what is kept of one is never taken for another's.
let levelsOpened = 0;

/**
 * One level of the path table: the entries below one folder node, whose paths all start with
 * the node's path. That path is joined only when asked for. A walk keeps one such object per
 * depth, opened anew for each folder node there.
 */
export class WalkLevel extends NameFragment {
  readonly parent: WalkLevel | null;
  readonly depth: number;
  /** Different for every level opened. */
  serial = ++levelsOpened;
  /** How the folder node's entry was written: separators before (one that counts) and after its fragment. */
  separatorBefore = false;
  separated = false;
  separatorAfter = false;
  /** The path has no more characters than this; exactly as many while its fragments are ASCII. */
  lengthBound = 0;
  isEmpty = true;
  private joined: string | null = '';
  private tail: string | null = '';
  private below: WalkLevel | null = null;

  /** The top level, or the one object for the levels below `parent`. */
  constructor(parent: WalkLevel | null) {
    super();
    this.parent = parent;
    this.depth = parent === null ? 0 : parent.depth + 1;
  }

  /** The level below the folder node that `entry` (an entry of this level) is at. */
  openBelow(entry: WalkedFile): WalkLevel {
    const level = (this.below ??= new WalkLevel(this));
    level.serial = ++levelsOpened;
    level.setName(entry.bytes, entry.nameStart, entry.nameLength);
    level.separatorBefore = entry.separatorBefore;
    level.separated = entry.separated;
    level.separatorAfter = entry.separatorAfter;
    level.lengthBound = entry.pathLengthBound();
    level.isEmpty = this.isEmpty && !level.separated && !level.separatorAfter && level.nameIsEmpty();
    level.joined = level.tail = null;
    return level;
  }

  /** The folder node's path as written: the prefix of every path below it. */
  get prefix(): string {
    if (this.joined === null) {
      const above = this.parent!.prefix;
      const joined = this.separated ? `${above}/${this.name}` : above + this.name;
      this.joined = this.separatorAfter ? `${joined}/` : joined;
    }
    return this.joined;
  }

  /** The prefix's guessed last name, when no separator ends it. */
  get prefixTail(): string {
    if (this.tail === null) {
      const before = this.separatorBefore ? '' : this.parent!.prefixTail;
      this.tail = this.separatorAfter ? '' : before === '' ? this.name : before + this.name;
    }
    return this.tail;
  }
}

/**
 * The file node a walk is at: one object, filled anew for each file, whose path is joined only
 * when asked for, so that a walk over a million files need not write a million paths out.
 */
export class WalkedFile extends NameFragment {
  /** The level whose entry the file is. */
  level = new WalkLevel(null);
  separatorBefore = false;
  /** A separator stands between the prefix and the name. */
  separated = false;
  /** The path ends with a separator. */
  separatorAfter = false;
  /** Where the file's span list lies in the VFS table. */
  vfsOffset = 0;

  /** Points the walked node at an entry of `level`; its name is the fragment of `nameLength` bytes at `nameStart`. */
  fill(
    level: WalkLevel,
    separatorBefore: boolean,
    bytes: Uint8Array,
    nameStart: number,
    nameLength: number,
    separatorAfter: boolean,
  ): void {
    this.level = level;
    this.separatorBefore = separatorBefore;
    this.separated = separatorBefore && !level.isEmpty;
    this.setName(bytes, nameStart, nameLength);
    this.separatorAfter = separatorAfter;
  }

  /** The path of the level whose entry the file is. */
  get prefix(): string {
    return this.level.prefix;
  }

  /** The prefix's guessed last name, when no separator ends it. */
  get prefixTail(): string {
    return this.separatorBefore ? '' : this.level.prefixTail;
  }

  /** The path has no more characters than this (see `WalkLevel.lengthBound`). */
  pathLengthBound(): number {
    return this.level.lengthBound + (this.separated ? 1 : 0) + this.nameLength + (this.separatorAfter ? 1 : 0);
  }

  /** The path as written. */
  get path(): string {
    const joined = this.separated ? `${this.prefix}/${this.name}` : this.prefix + this.name;
    return this.separatorAfter ? `${joined}/` : joined;
  }

  /** A guess at the path's last name, right whenever no fragment of the name holds a separator. */
  get leafGuess(): string {
    const tail = this.prefixTail;
    return tail === '' ? this.name : tail + this.name;
  }
}

/** Receives each file of a walk, in the one object that the walk fills anew for each. */
export type TvfsFileVisitor = (file: WalkedFile) => void;

/** Two-byte starts of the VFS manifest keys, so that most files are told apart without a key text. */
class KeyStarts {
  private readonly starts = new Uint8Array(0x10000);
  /** A key shorter than two bytes can match without a two-byte start: then every key is checked. */
  readonly checkAll: boolean;

  constructor(keys: ReadonlySet<string>) {
    let checkAll = false;
    for (const key of keys) {
      if (key.length < 4) checkAll = true;
      // The walk's key texts are lowercase hex: a key that starts otherwise never matches.
      else if (/^[0-9a-f]{4}/.test(key)) this.starts[Number.parseInt(key.slice(0, 4), 16)] = 1;
    }
    this.checkAll = checkAll;
  }

  mayHold(data: Uint8Array, start: number, length: number): boolean {
    return this.checkAll || (length >= 2 && this.starts[(data[start] << 8) | data[start + 1]] === 1);
  }
}

export class TvfsParser {
  readonly data: Uint8Array;
  readonly vfsEKeys: ReadonlySet<string>;
  readonly ekeySize: number;
  readonly flags: number;
  readonly pathTableOffset: number;
  readonly pathTableSize: number;
  readonly vfsTableOffset: number;
  readonly vfsTableSize: number;
  readonly cftTableOffset: number;
  readonly cftTableSize: number;
  readonly cftEKeyOffset: number;
  readonly cftOffsSize: number;
  private readonly keyStarts: KeyStarts;

  // What the last `readVfsEntry` found: the summed size and where the first span's keys lie
  // (a CKey start of -1 when there is none).
  entrySize = 0;
  entryEKeyStart = 0;
  entryEKeyLength = 0;
  entryCKeyStart = -1;

  constructor(data: Uint8Array, vfsEKeys: ReadonlySet<string>) {
    const signature = readU32BE(data, 0);
    if (signature !== TVFS_SIGNATURE) throw new Error(`Bad TVFS signature: 0x${signature.toString(16)}`);
    this.data = data;
    this.vfsEKeys = vfsEKeys;
    this.ekeySize = data[6] ?? 0;
    this.flags = readU32LE(data, 8);
    const includeCKey = (this.flags & INCLUDE_CKEY) !== 0;
    this.cftEKeyOffset = includeCKey ? this.ekeySize : 0;
    this.pathTableOffset = readU32BE(data, 12);
    this.pathTableSize = readU32BE(data, 16);
    this.vfsTableOffset = readU32BE(data, 20);
    this.vfsTableSize = readU32BE(data, 24);
    this.cftTableOffset = readU32BE(data, 28);
    this.cftTableSize = readU32BE(data, 32);
    this.cftOffsSize = byteWidthFor(this.cftTableSize);
    this.keyStarts = new KeyStarts(vfsEKeys);
    console.log(
      `[TVFS] flags=0x${this.flags.toString(16)} INCLUDE_CKEY=${includeCKey} ekeySize=${this.ekeySize} ` +
        `cftOffsSize=${this.cftOffsSize} cftTableSize=${this.cftTableSize}`,
    );
  }

  /** Walks the whole path table again and returns every file it lists, in table order. */
  collectFiles(): TvfsEntry[] {
    const files: TvfsEntry[] = [];
    this.walkFiles((walked) => {
      const file = this.resolveVfsEntry(walked.vfsOffset);
      if (file !== null) {
        file.path = walked.path;
        file.leafName = walked.leafGuess;
        files.push(file);
      }
    });
    return files;
  }

  /** Walks the whole path table, handing every file node to `visit`, in table order. */
  walkFiles(visit: TvfsFileVisitor): void {
    this.walkPathTable(this.pathTableOffset, this.pathTableOffset + this.pathTableSize, new WalkLevel(null), visit, new WalkedFile());
  }

  /** Walks the entries of `level` from `position` up to `end`. */
  private walkPathTable(position: number, end: number, level: WalkLevel, visit: TvfsFileVisitor, walked: WalkedFile): void {
    if (level.depth > MAX_FOLDER_DEPTH) throw new Error(`TVFS folders nested deeper than ${MAX_FOLDER_DEPTH} levels`);
    const data = this.data;
    let pos = position;
    while (pos < end) {
      // An entry never lets the walk need a byte beyond the data: the level ends there.
      if (pos >= data.length) return;
      let separatorBefore = false;
      if (data[pos] === 0x00) {
        separatorBefore = true;
        pos++;
      }
      let nameStart = pos;
      let nameLength = 0;
      if (pos < end) {
        if (pos >= data.length) return;
        if (data[pos] !== 0xff) {
          const length = data[pos];
          pos++;
          if (pos + length > end) return;
          nameStart = pos;
          nameLength = Math.max(0, Math.min(length, data.length - pos));
          pos += length;
        }
      }
      let separatorAfter = false;
      if (pos < end) {
        if (pos >= data.length) return;
        if (data[pos] === 0x00) {
          separatorAfter = true;
          pos++;
        }
      }
      let hasValue = false;
      let value = 0;
      if (pos < end) {
        if (pos >= data.length) return;
        if (data[pos] === 0xff) {
          if (pos + 5 > end) return;
          value = readU32BE(data, pos + 1);
          hasValue = true;
          pos += 5;
        }
      }
      // Without a node value the name belongs to no path: the next entry starts from the prefix again.
      if (!hasValue) continue;
      walked.fill(level, separatorBefore, data, nameStart, nameLength, separatorAfter);
      // A fragment's text has no more characters than it has bytes: only a long path is joined here.
      if (walked.pathLengthBound() > MAX_PATH_LENGTH && walked.path.length > MAX_PATH_LENGTH) {
        throw new Error(`TVFS path longer than ${MAX_PATH_LENGTH} characters`);
      }
      if (value >= FOLDER_BIT) {
        const length = value - FOLDER_BIT - 4;
        this.walkPathTable(pos, Math.min(pos + length, end), level.openBelow(walked), visit, walked);
        pos += length;
      } else {
        walked.vfsOffset = value;
        visit(walked);
      }
    }
  }

  /**
   * Reads the span list at `offset` in the VFS table into the `entry` fields; false when
   * there is none there. The EKey is cut where the data ends.
   */
  readVfsEntry(offset: number): boolean {
    const data = this.data;
    const start = this.vfsTableOffset + offset;
    if (start >= this.vfsTableOffset + this.vfsTableSize || start >= data.length) return false;
    const spanCount = data[start];
    if (spanCount === 0 || spanCount > MAX_SPANS) return false;

    const stride = 8 + this.cftOffsSize;
    let size = 0;
    for (let k = 0; k < spanCount; k++) size += readU32BE(data, start + 1 + k * stride + 4);
    this.entrySize = size;
    this.entryEKeyStart = 0;
    this.entryEKeyLength = 0;
    this.entryCKeyStart = -1;

    const recordOffset = readUintBE(data, start + 9, this.cftOffsSize);
    if (!Number.isNaN(recordOffset)) {
      const record = this.cftTableOffset + recordOffset;
      const ekeyStart = Math.min(record + this.cftEKeyOffset, data.length);
      this.entryEKeyStart = ekeyStart;
      this.entryEKeyLength = Math.max(0, Math.min(this.ekeySize, data.length - ekeyStart));
      if (this.cftEKeyOffset > 0) {
        if (record + this.ekeySize > data.length) {
          throw new Error(`TVFS content key at ${record} runs past the end of the manifest (${data.length} bytes)`);
        }
        this.entryCKeyStart = record;
      }
    }
    return true;
  }

  /** True when the EKey of the last `readVfsEntry` names one of the build's VFS manifests. */
  entryIsVfsManifest(): boolean {
    const length = this.entryEKeyLength;
    if (this.vfsEKeys.size === 0 || !this.keyStarts.mayHold(this.data, this.entryEKeyStart, length)) return false;
    const ekeyHex = length > 0 ? bytesToHex(this.data, this.entryEKeyStart, length) : '';
    return this.vfsEKeys.has(ekeyHex) || (ekeyHex.length > 18 && this.vfsEKeys.has(ekeyHex.slice(0, 18)));
  }

  /** The keys and size of the file whose span list lies at `offset` in the VFS table (its path still empty); null when it has none. */
  resolveVfsEntry(offset: number): TvfsEntry | null {
    if (!this.readVfsEntry(offset)) return null;
    const data = this.data;
    const ekeyHex = this.entryEKeyLength > 0 ? bytesToHex(data, this.entryEKeyStart, this.entryEKeyLength) : '';
    const ckeyHex = this.entryCKeyStart >= 0 ? bytesToHex(data, this.entryCKeyStart, this.ekeySize) : ekeyHex;
    return new TvfsFile('', '', this.entrySize, ekeyHex, ckeyHex, this.entryIsVfsManifest());
  }
}
