import { describe, expect, it } from 'vitest';
import {
  bytesToHex,
  decodeJsonByteArray,
  hexToBytes,
  readU16BE,
  readU32BE,
  readU32LE,
  readUintBE,
  utf8Decode,
} from '../../../../ui/content/index.ts';
import { bytes } from '../build.ts';

describe('integer readers', () => {
  it.each([
    ['readU32BE of FF FF FF FF', readU32BE(bytes(0xff, 0xff, 0xff, 0xff), 0), 4294967295],
    ['readU32BE with bytes past the end', readU32BE(bytes(0x01, 0x02), 0), 0x01020000],
    ['readU32LE of 01 00 00 00', readU32LE(bytes(1, 0, 0, 0), 0), 1],
    ['readU32LE of 00 00 00 80', readU32LE(bytes(0, 0, 0, 0x80), 0), 2147483648],
    ['readU16BE at the last byte', readU16BE(bytes(0, 0x12), 1), 0x1200],
    ['readUintBE of 01 02 03', readUintBE(bytes(1, 2, 3), 0, 3), 66051],
    ['readUintBE of no bytes', readUintBE(bytes(1), 0, 0), 0],
    ['readUintBE of 7 bytes', readUintBE(bytes(1, 0, 0, 0, 0, 0, 0), 0, 7), 2 ** 48],
  ])('%s', (_, actual, expected) => expect(actual).toBe(expected));

  it('readUintBE gives NaN when a byte lies past the end', () => {
    expect(readUintBE(bytes(1, 2), 1, 2)).toBeNaN();
  });
});

describe('hex', () => {
  const data = bytes(0x00, 0x0a, 0xff, 0xab);
  it.each([
    ['everything', [], '000affab'],
    ['from byte 2 with length 0', [2, 0], 'ffab'],
    ['from byte 1 for 2 bytes', [1, 2], '0aff'],
    ['from the end', [4], ''],
  ])('bytesToHex %s', (_, args, expected) => {
    expect(bytesToHex(data, ...(args as [number?, number?]))).toBe(expected);
  });

  it('bytesToHex refuses a range outside the array', () => {
    expect(() => bytesToHex(data, 3, 2)).toThrow();
    expect(() => bytesToHex(data, -1, 1)).toThrow();
  });

  it('bytesToHex of a long array matches a reference', () => {
    const long = Uint8Array.from({ length: 10_000 }, (_, i) => (i * 7) & 0xff);
    expect(bytesToHex(long)).toBe(Buffer.from(long).toString('hex'));
  });

  it.each([
    ['AbCd', [0xab, 0xcd]],
    ['abc', [0xab]],
    ['', []],
  ])('hexToBytes(%j)', (text, expected) => {
    expect([...hexToBytes(text)]).toEqual(expected);
  });
});

describe('utf8Decode', () => {
  it.each([
    ['drops a byte-order mark', bytes(0xef, 0xbb, 0xbf, 'hi'), 'hi'],
    ['replaces an invalid byte', bytes('a', 0xff, 'b'), 'a\ufffdb'],
    ['decodes multi-byte text', bytes(0xe2, 0x86, 0x92), '→'],
  ])('%s', (_, input, expected) => expect(utf8Decode(input)).toBe(expected));
});

describe('decodeJsonByteArray', () => {
  it.each([
    ['[]', []],
    [' [ ] ', []],
    ['[0,10,255]', [0, 10, 255]],
    ['[ 1 , 2 ]\n', [1, 2]],
    ['[7]', [7]],
  ])('decodes %j', (text, expected) => {
    const out = decodeJsonByteArray(text);
    expect(out).toBeInstanceOf(Uint8Array);
    expect([...out]).toEqual(expected);
  });

  it.each(['', 'null', '[1,', '[1,,2]', '[256]', '[-1]', '[1.5]', '[1 2]', '{"a":1}', '["1"]', '[1]x', '[99999999999999999999]'])(
    'refuses %j',
    (text) => expect(() => decodeJsonByteArray(text)).toThrow(),
  );

  it('round-trips every byte value', () => {
    const all = Uint8Array.from({ length: 256 }, (_, i) => i);
    expect(decodeJsonByteArray(JSON.stringify([...all]))).toEqual(all);
  });
});
