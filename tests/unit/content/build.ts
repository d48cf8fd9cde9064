// Tiny byte builders for hand-made fixtures of the content formats.
import { deflate } from 'pako';
import { writeBlte } from '../../../tools/sample-cdn/formats/blte.ts';

export type Part = number | string | Uint8Array | readonly number[];

/** Concatenates numbers (one byte each), ASCII texts, byte arrays and number lists. */
export function bytes(...parts: Part[]): Uint8Array {
  const out: number[] = [];
  for (const part of parts) {
    if (typeof part === 'number') out.push(part & 0xff);
    else if (typeof part === 'string') for (const ch of part) out.push(ch.charCodeAt(0) & 0xff);
    else for (const value of part) out.push(value);
  }
  return Uint8Array.from(out);
}

export function be(value: number, width: number): number[] {
  const out: number[] = [];
  for (let i = width - 1; i >= 0; i--) out.push(Math.floor(value / 2 ** (8 * i)) & 0xff);
  return out;
}

export const u32be = (value: number): number[] => be(value, 4);
export const u16be = (value: number): number[] => be(value, 2);
export const u32le = (value: number): number[] => be(value, 4).reverse();
export const zeros = (count: number): number[] => new Array<number>(count).fill(0);
export const ascii = (text: string): Uint8Array => bytes(text);
export const zlib = (data: Uint8Array | string): Uint8Array => deflate(typeof data === 'string' ? ascii(data) : data);

/** A key of `size` bytes, each `seed`, `seed`+1, ... */
export function key(seed: number, size = 16): Uint8Array {
  return Uint8Array.from({ length: size }, (_, i) => (seed + i) & 0xff);
}

export function hex(data: Uint8Array): string {
  return Buffer.from(data).toString('hex');
}

// The chunk table of a hand-made container claims no decoded sizes and no hashes.
const storedAsIs = ([mode, payload]: [string, Part]) => ({ mode, payload: bytes(payload), decodedSize: 0, hash: new Uint8Array(16) });

/** A BLTE container of one chunk without a table. */
export function blteSingle(mode: string, payload: Part): Uint8Array {
  return writeBlte([storedAsIs([mode, payload])], false);
}

/** A BLTE container with a chunk table; each chunk is its mode letter and payload. */
export function blteChunks(...chunks: Array<[string, Part]>): Uint8Array {
  return writeBlte(chunks.map(storedAsIs), true);
}

export interface TvfsLayout {
  ekeySize?: number;
  flags?: number;
  pathTable: Uint8Array;
  vfsTable: Uint8Array;
  cftTable: Uint8Array;
}

/** A TVFS manifest: a 36-byte header, then the path, VFS and content-file tables back to back. */
export function tvfs({ ekeySize = 9, flags = 0, pathTable, vfsTable, cftTable }: TvfsLayout): Uint8Array {
  const pathOffset = 36;
  const vfsOffset = pathOffset + pathTable.length;
  const cftOffset = vfsOffset + vfsTable.length;
  return bytes(
    'TVFS',
    1,
    1,
    ekeySize,
    0,
    u32le(flags),
    u32be(pathOffset),
    u32be(pathTable.length),
    u32be(vfsOffset),
    u32be(vfsTable.length),
    u32be(cftOffset),
    u32be(cftTable.length),
    pathTable,
    vfsTable,
    cftTable,
  );
}

/** Path-table entry: optional separator before, a name, and a node value. */
export function node(name: string, value: number, separatorBefore = false): Uint8Array {
  const encoded = new TextEncoder().encode(name);
  return bytes(separatorBefore ? [0] : [], name === '' ? [] : [encoded.length, ...encoded], 0xff, u32be(value));
}

/** A folder node whose children are `children`. */
export function folder(name: string, children: Uint8Array, separatorBefore = false): Uint8Array {
  return bytes(node(name, 0x80000000 + children.length + 4, separatorBefore), children);
}

/** A span list: [size, record offset] per span, offsets `width` bytes wide. */
export function spans(list: Array<[number, number]>, width = 1): Uint8Array {
  return bytes(list.length, ...list.map(([size, offset]) => bytes(u32be(0), u32be(size), be(offset, width))));
}

/** An encoding record: key count, a 5-byte size, the CKey and its EKeys. */
export const record = (ckey: Uint8Array, ...ekeys: Uint8Array[]) => bytes(ekeys.length, zeros(5), ckey, ...ekeys);

export function encodingManifest(pages: Part[][], { version = 1, pageKiB = 1, spec = 'spec' } = {}): Uint8Array {
  const padded = pages.map((page) => {
    const data = bytes(...page);
    return bytes(data, zeros(pageKiB * 1024 - data.length));
  });
  return bytes(
    'EN',
    version,
    16,
    16,
    u16be(pageKiB),
    u16be(1),
    u32be(pages.length),
    u32be(0),
    0,
    u32be(spec.length),
    spec,
    zeros(32 * pages.length),
    ...padded,
  );
}

export function downloadManifest(version: number, entries: Uint8Array[], { checksum = false, flagBytes = 0, count = entries.length } = {}) {
  const header = [
    'DL',
    version,
    16,
    checksum ? 1 : 0,
    u32be(count),
    u16be(0),
    ...(version >= 2 ? [flagBytes] : []),
    ...(version >= 3 ? [zeros(4)] : []),
  ];
  const body = entries.map((ekey) => bytes(ekey, zeros(5), 0, checksum ? zeros(4) : [], zeros(flagBytes)));
  return bytes(...header, ...body);
}

export interface IndexShape {
  keySize?: number;
  sizeBytes?: number;
  offsetBytes?: number;
  blockKiB?: number;
  version?: number;
  checksumSize?: number;
  count?: number;
}

/** Footer of an index: 16 unread bytes, the fields, the record count, 8 unread bytes. */
export function footer({
  keySize = 16,
  sizeBytes = 4,
  offsetBytes = 4,
  blockKiB = 4,
  version = 1,
  checksumSize = 8,
  count = 0,
}: IndexShape) {
  return bytes(zeros(16), version, 0, 0, blockKiB, offsetBytes, sizeBytes, keySize, checksumSize, u32le(count), zeros(8));
}

export type Rec = [Uint8Array, number, number]; // key, size, offset

/** Records packed into blocks, each block padded to its size, then the footer. */
export function index(records: Rec[], shape: IndexShape = {}): Uint8Array {
  const { keySize = 16, sizeBytes = 4, offsetBytes = 4, blockKiB = 4 } = shape;
  const recordLength = keySize + sizeBytes + offsetBytes;
  const perBlock = Math.floor((blockKiB * 1024) / recordLength);
  const blocks: Uint8Array[] = [];
  for (let i = 0; i < records.length; i += perBlock) {
    const block = bytes(
      ...records.slice(i, i + perBlock).map(([k, size, offset]) => bytes(k, be(size, sizeBytes), be(offset, offsetBytes))),
    );
    blocks.push(bytes(block, zeros(blockKiB * 1024 - block.length)));
  }
  return bytes(...blocks, footer({ ...shape, count: shape.count ?? records.length }));
}
