// Turns the JSON array text of a byte result ("[0,10,255]") into bytes without
// building an array of numbers first: one pass counts the values, one fills them.

function malformed(at: number): Error {
  return new Error(`Malformed byte array at character ${at}`);
}

function isBlank(code: number): boolean {
  return code === 0x20 || code === 0x0a || code === 0x0d || code === 0x09;
}

const COMMA = 0x2c;

export function decodeJsonByteArray(text: string): Uint8Array {
  let start = 0;
  let end = text.length;
  while (start < end && isBlank(text.charCodeAt(start))) start++;
  while (end > start && isBlank(text.charCodeAt(end - 1))) end--;
  if (text.charCodeAt(start) !== 0x5b) throw malformed(start);
  if (end - start < 2 || text.charCodeAt(end - 1) !== 0x5d) throw malformed(end - 1);
  start++;
  end--;
  while (start < end && isBlank(text.charCodeAt(start))) start++;
  if (start === end) return new Uint8Array(0);

  let count = 1;
  for (let i = start; i < end; i++) if (text.charCodeAt(i) === COMMA) count++;

  const out = new Uint8Array(count);
  let n = 0;
  let value = 0;
  let digits = 0;
  let closed = false; // a blank ended the current number
  for (let i = start; i < end; i++) {
    const code = text.charCodeAt(i);
    const digit = code - 0x30;
    if (digit >= 0 && digit <= 9) {
      if (closed) throw malformed(i);
      value = value * 10 + digit;
      digits++;
    } else if (code === COMMA) {
      if (digits === 0 || value > 255) throw malformed(i);
      out[n++] = value;
      value = 0;
      digits = 0;
      closed = false;
    } else if (isBlank(code)) {
      closed = digits > 0;
    } else {
      throw malformed(i);
    }
  }
  if (digits === 0 || value > 255) throw malformed(end);
  out[n] = value;
  return out;
}
