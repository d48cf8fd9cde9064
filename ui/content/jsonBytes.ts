// Turns the JSON array text of a byte result ("[0,10,255]") into bytes without
// building an array of numbers first: one pass counts the values, one fills them.

function malformed(at: number): Error {
  return new Error(`Malformed byte array at character ${at}`);
}

function isBlank(code: number): boolean {
  return code === 0x20 || code === 0x0a || code === 0x0d || code === 0x09;
}

export function decodeJsonByteArray(text: string): Uint8Array {
  let start = 0;
  let end = text.length;
  while (start < end && isBlank(text.charCodeAt(start))) start++;
  while (end > start && isBlank(text.charCodeAt(end - 1))) end--;
  if (text.charCodeAt(start) !== 0x5b) throw malformed(start);
  if (text.charCodeAt(end - 1) !== 0x5d || end - start < 2) throw malformed(end - 1);
  start++;
  end--;

  let hasValue = false;
  for (let i = start; i < end; i++) {
    if (!isBlank(text.charCodeAt(i))) {
      hasValue = true;
      break;
    }
  }
  if (!hasValue) return new Uint8Array(0);

  let count = 1;
  for (let i = text.indexOf(',', start); i >= 0 && i < end; i = text.indexOf(',', i + 1)) count++;

  const out = new Uint8Array(count);
  let n = 0;
  let value = 0;
  let digits = 0;
  let closed = false; // a blank ended the current number
  for (let i = start; i <= end; i++) {
    const code = i === end ? 0x2c : text.charCodeAt(i);
    if (code >= 0x30 && code <= 0x39) {
      if (closed) throw malformed(i);
      value = value * 10 + (code - 0x30);
      digits++;
    } else if (code === 0x2c) {
      if (digits === 0 || digits > 3 || value > 255) throw malformed(i);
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
  return out;
}
