// The page's BLTE decoder: lenient about lengths, strict about modes and zlib data.
import { Inflate } from 'pako';
import { readU32BE } from '../bytes/bytes.ts';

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
  strm: { avail_in: number; output: Uint8Array | null; next_out: number; avail_out: number; msg: string };
  onData: (chunk: Uint8Array) => void;
  onEnd: (status: number) => void;
}

// No zlib stream inflates to more than this many times its own size.
const LARGEST_INFLATE_RATIO = 1032;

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

/**
 * Inflates a chunk that holds one zlib or gzip stream straight into `out` at `at`;
 * true when the stream ended there having filled exactly `room` bytes.
 */
function inflateInto(payload: Uint8Array, out: Uint8Array, at: number, room: number): boolean {
  if (payload.length === 0 || room === 0) return false;
  const inflater = new Inflate({ windowBits: 15 + 32 }) as unknown as InflateState & Inflate;
  const hooks: InflateState = inflater;
  let filled = -1;
  hooks.onData = (chunk) => {
    // Output beyond the room lands in a buffer of the inflater's own.
    filled = chunk.buffer === out.buffer && filled < 0 ? chunk.length - at : Number.NaN;
  };
  hooks.onEnd = function (this: InflateState, status: number) {
    this.err = status;
    this.msg = this.strm.msg;
  };
  inflater.strm.output = out;
  inflater.strm.next_out = at;
  inflater.strm.avail_out = room;
  inflater.push(payload, false);
  if (!inflater.ended || inflater.err !== 0 || filled !== room) return false;
  const rest = inflater.strm.avail_in;
  return rest === 0 || payload[payload.length - rest] === 0;
}

/**
 * Decodes the chunks of a container into one array of the sizes that its chunk
 * table gives; null when a chunk does not decode to its given size, or is neither
 * plain nor zlib: the chunk-by-chunk decoder then decides.
 */
function decodeIntoTableSizes(data: Uint8Array, headerSize: number, count: number): Uint8Array | null {
  if (12 + 24 * count > data.length) return null;
  let total = 0;
  let off = headerSize;
  for (let i = 0; i < count; i++) {
    const compSize = readU32BE(data, 12 + 24 * i);
    const size = readU32BE(data, 12 + 24 * i + 4);
    const mode = data[off];
    const payloadLength = Math.max(0, Math.min(off + compSize, data.length) - off - 1);
    if (off >= data.length || (mode !== MODE_PLAIN && mode !== MODE_ZLIB)) return null;
    if (mode === MODE_PLAIN ? size !== payloadLength : size > payloadLength * LARGEST_INFLATE_RATIO) return null;
    total += size;
    off += compSize;
  }
  const out = new Uint8Array(total);
  let at = 0;
  off = headerSize;
  for (let i = 0; i < count; i++) {
    const compSize = readU32BE(data, 12 + 24 * i);
    const size = readU32BE(data, 12 + 24 * i + 4);
    const payload = data.subarray(off + 1, Math.min(off + compSize, data.length));
    if (data[off] === MODE_PLAIN) out.set(payload, at);
    else if (!inflateInto(payload, out, at, size)) return null;
    at += size;
    off += compSize;
  }
  return out;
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
  // Most containers decode to the sizes of their chunk table: one array, no joining.
  const whole = decodeIntoTableSizes(data, headerSize, count);
  if (whole !== null) return whole;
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
