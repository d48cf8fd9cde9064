// The page's BLTE decoder: lenient about lengths, strict about modes and zlib data.
import { Inflate } from 'pako';
import { readU32BE } from './bytes.ts';

const MODE_PLAIN = 0x4e; // 'N'
const MODE_ZLIB = 0x5a; // 'Z'
const MODE_ENCRYPTED = 0x45; // 'E'

const EMPTY = new Uint8Array(0);
/** Marks a 'Z' chunk whose payload ended before its stream did. */
const INCOMPLETE = Symbol('incomplete zlib stream');
type ChunkOutput = Uint8Array | typeof INCOMPLETE;

// zlib's standard texts for the statuses whose message it may leave empty.
const ZLIB_STATUS_TEXT: Record<number, string> = {
  2: 'need dictionary',
  [-2]: 'stream error',
  [-3]: 'data error',
  [-4]: 'insufficient memory',
  [-5]: 'buffer error',
};

interface InflateState {
  ended: boolean;
  err: number;
  msg: string;
  result: Uint8Array;
  strm: { avail_in: number };
}

/** Inflates one or more back-to-back zlib or gzip streams; a 0 byte after a stream ends the data. */
function inflateChunk(payload: Uint8Array): ChunkOutput {
  // No stream fits in nothing; runs of empty chunks need no inflater each.
  if (payload.length === 0) return INCOMPLETE;
  const outputs: Uint8Array[] = [];
  let pos = 0;
  for (;;) {
    const inflater = new Inflate({ windowBits: 15 + 32 }) as unknown as InflateState & Inflate;
    inflater.push(pos === 0 ? payload : payload.subarray(pos), false);
    if (!inflater.ended) return INCOMPLETE;
    if (inflater.err !== 0) throw new Error(inflater.msg || ZLIB_STATUS_TEXT[inflater.err] || 'unknown error');
    outputs.push(inflater.result);
    pos = payload.length - inflater.strm.avail_in;
    if (pos >= payload.length || payload[pos] === 0) break;
  }
  return outputs.length === 1 ? outputs[0] : joinBytes(outputs);
}

function decodeChunk(mode: number, payload: Uint8Array): ChunkOutput {
  if (mode === MODE_PLAIN) return payload;
  if (mode === MODE_ZLIB) return inflateChunk(payload);
  if (mode === MODE_ENCRYPTED) return EMPTY;
  throw new Error(`Unsupported BLTE mode: 0x${mode.toString(16)}`);
}

function missingMode(offset: number): Error {
  return new Error(`BLTE chunk at offset ${offset} has no mode byte`);
}

const incompleteStream = (): Error => new Error('BLTE zlib chunk ends before its stream');

function joinBytes(parts: readonly Uint8Array[]): Uint8Array {
  let total = 0;
  for (const part of parts) total += part.length;
  const out = new Uint8Array(total);
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

/** Decodes a BLTE container into a new byte array; throws with one text on failure. */
export function decodeBlte(data: Uint8Array): Uint8Array {
  if (data.length < 4 || data[0] !== 0x42 || data[1] !== 0x4c || data[2] !== 0x54 || data[3] !== 0x45) {
    throw new Error('Not a BLTE file');
  }
  const headerSize = readU32BE(data, 4);
  if (headerSize === 0) {
    if (data.length <= 8) throw missingMode(8);
    const mode = data[8];
    const output = decodeChunk(mode, data.subarray(9));
    if (output === INCOMPLETE) throw incompleteStream();
    // Inflated bytes are already a new array; a plain chunk is a view of the input.
    return mode === MODE_ZLIB ? output : output.slice();
  }

  const count = ((data[9] ?? 0) << 16) | ((data[10] ?? 0) << 8) | (data[11] ?? 0);
  const outputs: Uint8Array[] = [];
  let onlyOutputIsNew = false;
  let incomplete = false;
  let off = headerSize;
  for (let i = 0; i < count; i++) {
    const entry = 12 + 24 * i;
    if (off >= data.length) throw missingMode(off);
    if (entry >= data.length) {
      // Every remaining entry reads as compSize 0: each decodes the same byte with an
      // empty payload and leaves the offset where it is, so one of them decides for all.
      if (decodeChunk(data[off], EMPTY) === INCOMPLETE) incomplete = true;
      break;
    }
    const compSize = readU32BE(data, entry);
    const mode = data[off];
    const output = decodeChunk(mode, data.subarray(off + 1, Math.min(off + compSize, data.length)));
    if (output === INCOMPLETE) incomplete = true;
    else if (output.length > 0) {
      outputs.push(output);
      onlyOutputIsNew = outputs.length === 1 && mode === MODE_ZLIB;
    }
    off += compSize;
  }
  if (incomplete) throw incompleteStream();
  return onlyOutputIsNew ? outputs[0] : joinBytes(outputs);
}

/** Where a ranged archive read's container starts: the first "BLTE" below offset 64, else 0. */
export function findBlteMagic(data: Uint8Array): number {
  const limit = Math.min(64, data.length - 4);
  for (let r = 0; r < limit; r++) {
    if (data[r] === 0x42 && data[r + 1] === 0x4c && data[r + 2] === 0x54 && data[r + 3] === 0x45) return r;
  }
  return 0;
}
