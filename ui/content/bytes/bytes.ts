// Byte helpers shared by every binary reader of the content client.

const HEX_DIGITS = '0123456789abcdef';
/** Char codes of the two hex digits of every byte value, high digit first. */
const HEX_CODES = new Uint16Array(512);
for (let i = 0; i < 256; i++) {
  HEX_CODES[2 * i] = HEX_DIGITS.charCodeAt(i >> 4);
  HEX_CODES[2 * i + 1] = HEX_DIGITS.charCodeAt(i & 15);
}

// String.fromCharCode over a plain array of the exact length is the fastest way
// V8 offers to make a short flat string; the arrays are reused per length.
const CHUNK_CHARS = 4096;
const codeArrays: number[][] = [];
function codeArray(chars: number): number[] {
  let arr = codeArrays[chars];
  if (arr === undefined) {
    arr = new Array<number>(chars).fill(0);
    codeArrays[chars] = arr;
  }
  return arr;
}

function hexOfRange(bytes: Uint8Array, start: number, count: number): string {
  const arr = codeArray(count * 2);
  for (let i = 0; i < count; i++) {
    const v = bytes[start + i] * 2;
    arr[2 * i] = HEX_CODES[v];
    arr[2 * i + 1] = HEX_CODES[v + 1];
  }
  return String.fromCharCode.apply(null, arr);
}

/** Unsigned big-endian 32-bit value; bytes past the end read as 0. */
export function readU32BE(bytes: Uint8Array, offset: number): number {
  return (bytes[offset] ?? 0) * 0x1000000 + ((bytes[offset + 1] ?? 0) << 16) + ((bytes[offset + 2] ?? 0) << 8) + (bytes[offset + 3] ?? 0);
}

/** Unsigned little-endian 32-bit value; bytes past the end read as 0. */
export function readU32LE(bytes: Uint8Array, offset: number): number {
  return (bytes[offset + 3] ?? 0) * 0x1000000 + ((bytes[offset + 2] ?? 0) << 16) + ((bytes[offset + 1] ?? 0) << 8) + (bytes[offset] ?? 0);
}

/** Unsigned big-endian 16-bit value; bytes past the end read as 0. */
export function readU16BE(bytes: Uint8Array, offset: number): number {
  return ((bytes[offset] ?? 0) << 8) | (bytes[offset + 1] ?? 0);
}

/** Unsigned big-endian value of n bytes as a double; NaN when a byte lies past the end. */
export function readUintBE(bytes: Uint8Array, offset: number, count: number): number {
  let value = 0;
  for (let i = 0; i < count; i++) value = value * 256 + (bytes[offset + i] ?? NaN);
  return value;
}

/** Lowercase hex of `length` bytes from `start`; a missing or 0 length runs to the end. */
export function bytesToHex(bytes: Uint8Array, start = 0, length = 0): string {
  const count = length === 0 ? bytes.length - start : length;
  if (start < 0 || count < 0 || start + count > bytes.length) {
    throw new RangeError(`bytesToHex: range ${start}+${count} outside ${bytes.length} bytes`);
  }
  if (count * 2 <= CHUNK_CHARS) return hexOfRange(bytes, start, count);
  const parts: string[] = [];
  for (let done = 0; done < count; done += CHUNK_CHARS / 2) {
    parts.push(hexOfRange(bytes, start + done, Math.min(CHUNK_CHARS / 2, count - done)));
  }
  return parts.join('');
}

/** Value of the char code of a lowercase hex digit; -1 for any other character. */
export function hexDigitValue(code: number): number {
  if (code >= 0x30 && code <= 0x39) return code - 0x30;
  if (code >= 0x61 && code <= 0x66) return code - 0x57;
  return -1;
}

/** Either case; any other character counts as 0. */
function anyCaseDigitValue(code: number): number {
  return Math.max(0, hexDigitValue(code >= 0x41 && code <= 0x46 ? code | 0x20 : code));
}

/** Bytes spelt by a hex text (either case); an odd last digit is ignored. */
export function hexToBytes(hex: string): Uint8Array {
  const out = new Uint8Array(hex.length >> 1);
  for (let i = 0; i < out.length; i++) {
    out[i] = (anyCaseDigitValue(hex.charCodeAt(2 * i)) << 4) | anyCaseDigitValue(hex.charCodeAt(2 * i + 1));
  }
  return out;
}

const utf8 = new TextDecoder('utf-8');
const ASCII_FAST_PATH = 64;

/** WHATWG UTF-8 decode: the byte-order mark is dropped, malformed input becomes U+FFFD. */
export function utf8Decode(bytes: Uint8Array): string {
  return utf8DecodeAt(bytes, 0, bytes.length);
}

/**
 * `utf8Decode` of `length` bytes from `start` (cut at the end of the bytes), without making
 * a view of them when they are short ASCII.
 */
export function utf8DecodeAt(bytes: Uint8Array, start: number, wanted: number): string {
  const length = Math.max(0, Math.min(wanted, bytes.length - start));
  // Path fragments are short and mostly ASCII: building those here beats a decoder call.
  if (length <= ASCII_FAST_PATH) {
    const arr = codeArray(length);
    let i = 0;
    for (; i < length; i++) {
      const b = bytes[start + i];
      if (b >= 0x80) break;
      arr[i] = b;
    }
    if (i === length) return String.fromCharCode.apply(null, arr);
  }
  return utf8.decode(start === 0 && length === bytes.length ? bytes : bytes.subarray(start, start + length));
}

/** The 18-digit prefix under which the session's maps file a key. */
export function keyPrefix(hex: string): string {
  return hex.length > 18 ? hex.slice(0, 18) : hex;
}
