// Reader of TVFS manifests: a prefix tree of path fragments whose file nodes lead,
// through span lists, to the records that hold each file's keys.
import { bytesToHex, hexToBytes, readU32BE, readU32LE, readUintBE, utf8Decode } from './bytes.ts';

export interface TvfsEntry {
  path: string;
  readonly size: number;
  readonly ekey: Uint8Array;
  readonly ekeyHex: string;
  readonly ckeyHex: string;
  /** The entry is itself one of the build's TVFS manifests. */
  readonly isSubTVFS: boolean;
  readonly subEKey: string;
  /** The name fragment that ends the path, as decoded: lets the tree keep it without a copy of the path. */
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
  files: TvfsEntry[] = [];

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
    console.log(
      `[TVFS] flags=0x${this.flags.toString(16)} INCLUDE_CKEY=${includeCKey} ekeySize=${this.ekeySize} ` +
        `cftOffsSize=${this.cftOffsSize} cftTableSize=${this.cftTableSize}`,
    );
  }

  /** Walks the whole path table again and returns every file it lists, in table order. */
  collectFiles(): TvfsEntry[] {
    this.files = [];
    this.walkPathTable(this.pathTableOffset, this.pathTableOffset + this.pathTableSize, '');
    return this.files;
  }

  /** Walks the entries from `position` up to `end` under `prefix`, appending to `files`. */
  walkPathTable(position: number, end: number, prefix: string, depth = 0): void {
    if (depth > MAX_FOLDER_DEPTH) throw new Error(`TVFS folders nested deeper than ${MAX_FOLDER_DEPTH} levels`);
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
      let name = '';
      if (pos < end) {
        if (pos >= data.length) return;
        if (data[pos] !== 0xff) {
          const length = data[pos];
          pos++;
          if (pos + length > end) return;
          name = utf8Decode(data.subarray(pos, pos + length));
          if (name.indexOf('\\') >= 0) name = name.replaceAll('\\', '/');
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
      let path = separatorBefore && prefix !== '' ? `${prefix}/${name}` : prefix + name;
      if (separatorAfter) path += '/';
      if (path.length > MAX_PATH_LENGTH) throw new Error(`TVFS path longer than ${MAX_PATH_LENGTH} characters`);
      if (value >= FOLDER_BIT) {
        const length = value - FOLDER_BIT - 4;
        this.walkPathTable(pos, Math.min(pos + length, end), path, depth + 1);
        pos += length;
      } else {
        const file = this.resolveVfsEntry(value);
        if (file !== null) {
          file.path = path;
          file.leafName = name;
          this.files.push(file);
        }
      }
    }
  }

  /** The keys and size of the file whose span list lies at `offset` in the VFS table (its path still empty); null when it has none. */
  resolveVfsEntry(offset: number): TvfsEntry | null {
    const data = this.data;
    const start = this.vfsTableOffset + offset;
    if (start >= this.vfsTableOffset + this.vfsTableSize || start >= data.length) return null;
    const spanCount = data[start];
    if (spanCount === 0 || spanCount > MAX_SPANS) return null;

    const stride = 8 + this.cftOffsSize;
    let size = 0;
    for (let k = 0; k < spanCount; k++) size += readU32BE(data, start + 1 + k * stride + 4);

    let ekeyHex = '';
    let ckeyHex = '';
    const recordOffset = readUintBE(data, start + 9, this.cftOffsSize);
    if (!Number.isNaN(recordOffset)) {
      const record = this.cftTableOffset + recordOffset;
      // The EKey is cut where the data ends.
      const ekeyStart = Math.min(record + this.cftEKeyOffset, data.length);
      const ekeyLength = Math.min(this.ekeySize, data.length - ekeyStart);
      if (ekeyLength > 0) ekeyHex = bytesToHex(data, ekeyStart, ekeyLength);
      if (this.cftEKeyOffset > 0) {
        if (record + this.ekeySize > data.length) {
          throw new Error(`TVFS content key at ${record} runs past the end of the manifest (${data.length} bytes)`);
        }
        ckeyHex = bytesToHex(data, record, this.ekeySize);
      }
    }
    const isSubTVFS =
      this.vfsEKeys.size > 0 &&
      (this.vfsEKeys.has(ekeyHex) || (ekeyHex.length > 18 && this.vfsEKeys.has(ekeyHex.slice(0, 18))));
    return new TvfsFile('', '', size, ekeyHex, ckeyHex === '' ? ekeyHex : ckeyHex, isSubTVFS);
  }
}
