// BLTE containers: "BLTE", a big-endian header size, an optional chunk table,
// then chunks whose first byte is the mode: 'N' plain, 'Z' zlib, 'E' encrypted.
import { createHash } from 'node:crypto';
import { deflateSync } from 'node:zlib';
import { ascii, concat, u24be, u32be, u8 } from './bytes.ts';

export type BlteMode = 'N' | 'Z' | 'E';

const MAGIC = ascii('BLTE');

/** One chunk: `plain` is what a reader gets back ('E' chunks give nothing back). */
export interface BlteChunk {
  mode: BlteMode;
  plain: Uint8Array;
}

/**
 * A chunk as it is stored: its mode letter and payload as they are, and what the chunk table
 * says of it. Hand-made fixtures claim sizes and hashes that need not hold.
 */
export interface StoredChunk {
  mode: string;
  payload: Uint8Array;
  decodedSize: number;
  hash: Uint8Array;
}

/** The container of `chunks`: with `table` false there must be one chunk, stored headerless. */
export function writeBlte(chunks: readonly StoredChunk[], table: boolean): Uint8Array {
  const encoded = chunks.map((chunk) => concat([ascii(chunk.mode), chunk.payload]));
  if (!table) return concat([MAGIC, u32be(0), ...encoded]);
  const headerSize = 12 + 24 * encoded.length;
  const entries = encoded.map((bytes, i) => concat([u32be(bytes.length), u32be(chunks[i].decodedSize), chunks[i].hash]));
  return concat([MAGIC, u32be(headerSize), u8(0x0f), u24be(encoded.length), ...entries, ...encoded]);
}

function storedChunk(chunk: BlteChunk): StoredChunk {
  // An encrypted chunk's payload is opaque to readers; scramble it so the plain bytes never show.
  const payload = chunk.mode === 'Z' ? deflateSync(chunk.plain, { level: 1 }) : chunk.mode === 'E' ? scramble(chunk.plain) : chunk.plain;
  const bytes = concat([ascii(chunk.mode), payload]);
  return { mode: chunk.mode, payload, decodedSize: chunk.plain.length, hash: md5(bytes) };
}

function scramble(bytes: Uint8Array): Uint8Array {
  return bytes.map((b, i) => b ^ ((i * 131 + 0x5c) & 0xff));
}

/**
 * Encodes `chunks`. One chunk without `table` gives the headerless form
 * (header size 0, no chunk table); anything else carries a chunk table.
 */
export function encodeBlte(chunks: readonly BlteChunk[], options: { table?: boolean } = {}): Uint8Array {
  return writeBlte(chunks.map(storedChunk), chunks.length !== 1 || options.table === true);
}

/** What a reader that drops encrypted chunks gets back from `chunks`. */
export function decodedContent(chunks: readonly BlteChunk[]): Uint8Array {
  return concat(chunks.filter((c) => c.mode !== 'E').map((c) => c.plain));
}

export function md5(bytes: Uint8Array): Uint8Array {
  return new Uint8Array(createHash('md5').update(bytes).digest());
}
