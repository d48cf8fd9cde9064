import { gzip } from 'pako';
import { describe, expect, it } from 'vitest';
import { decodeBlte, findBlteMagic } from '../../../../ui/content/index.ts';
import { ascii, be, blteChunks, blteSingle, bytes, u32be, zeros, zlib } from '../build.ts';

const text = (data: Uint8Array) => new TextDecoder().decode(data);
const MISSING_MODE = /has no mode byte/;
const INCOMPLETE = /ends before its stream/;

describe('decodeBlte', () => {
  const stream = zlib('hello zlib');
  it.each([
    ['a single N chunk', blteSingle('N', 'abc'), 'abc'],
    ['a single N chunk with no payload', blteSingle('N', []), ''],
    ['a single E chunk', blteSingle('E', 'secret'), ''],
    ['a single Z chunk', blteSingle('Z', stream), 'hello zlib'],
    ['a gzip-wrapped stream', blteSingle('Z', gzip(ascii('gz'))), 'gz'],
    ['"BLTE" and 0x01: a header of 0x01000000 with no chunks', bytes('BLTE', 1), ''],
    ['a table of no chunks', bytes('BLTE', u32be(1), 0, 0, 0, 0), ''],
    ['chunks N, E, Z', blteChunks(['N', 'ab'], ['E', 'xx'], ['Z', zlib('cd')]), 'abcd'],
    ['bytes after the last chunk', bytes(blteChunks(['N', 'ab']), 'trailing'), 'ab'],
    ['a stream followed by a 0 byte and more', blteSingle('Z', bytes(zlib('one'), 0, 'junk')), 'one'],
    ['two streams back to back', blteSingle('Z', bytes(zlib('one'), zlib('two'))), 'onetwo'],
    ['chunks of compSize 1', blteChunks(['N', []], ['E', []]), ''],
  ])('decodes %s', (_, input, expected) => expect(text(decodeBlte(input))).toBe(expected));

  it('cuts a chunk that runs past the end of the input', () => {
    const input = bytes('BLTE', u32be(36), 0x0f, 0, 0, 1, u32be(100), zeros(20), 'N', '123456789');
    expect(text(decodeBlte(input))).toBe('123456789');
  });

  it('decodes a compSize 0 entry from the offset of the next chunk', () => {
    const input = bytes('BLTE', u32be(60), 0x0f, 0, 0, 2, u32be(0), zeros(20), u32be(4), zeros(20), 'Nabc');
    expect(text(decodeBlte(input))).toBe('abc');
  });

  it('ignores wrong decompSize and checksum values', () => {
    const good = blteChunks(['N', 'data']);
    const bad = good.slice();
    bad.fill(0xee, 16, 36);
    expect(decodeBlte(bad)).toEqual(decodeBlte(good));
  });

  /** The container with each chunk's decompressed size in its table entry set to `sizes[i]`. */
  const withSizes = (container: Uint8Array, ...sizes: number[]) => {
    const out = container.slice();
    sizes.forEach((size, i) => out.set(u32be(size), 12 + 24 * i + 4));
    return out;
  };
  const long = 'z'.repeat(5000);

  it.each([
    ['N and Z chunks', withSizes(blteChunks(['N', 'ab'], ['Z', zlib(long)], ['Z', zlib('cd')]), 2, 5000, 2), `ab${long}cd`],
    ['a Z chunk whose size is given too small', withSizes(blteChunks(['Z', zlib(long)], ['N', 'x']), 4999, 1), `${long}x`],
    ['a Z chunk whose size is given too large', withSizes(blteChunks(['Z', zlib('abc')], ['N', 'x']), 4, 1), 'abcx'],
    ['an N chunk whose size is given wrong', withSizes(blteChunks(['N', 'abc'], ['Z', zlib('d')]), 2, 1), 'abcd'],
    ['two streams in one chunk of their total size', withSizes(blteChunks(['Z', bytes(zlib('one'), zlib('two'))]), 6), 'onetwo'],
    ['a stream, a 0 byte and more', withSizes(blteChunks(['Z', bytes(zlib('one'), 0, 'junk')]), 3), 'one'],
    ['an E chunk among sized chunks', withSizes(blteChunks(['N', 'ab'], ['E', 'xx']), 2, 2), 'ab'],
  ])('decodes chunks whatever their table sizes say: %s', (_, input, expected) => {
    expect(text(decodeBlte(input))).toBe(expected);
  });

  it('reports a bad stream of a chunk whose table size is right', () => {
    const bad = zlib('abc').map((b, i, a) => (i === a.length - 1 ? b ^ 1 : b));
    expect(() => decodeBlte(withSizes(blteChunks(['Z', bad], ['N', 'x']), 3, 1))).toThrowError('incorrect data check');
  });

  it('returns a new array, not a view of the input', () => {
    const input = blteSingle('N', 'abc');
    const out = decodeBlte(input);
    out[0] = 0;
    expect(input[9]).toBe(0x61);
  });

  it.each([
    ['three bytes', ascii('BLT'), 'Not a BLTE file'],
    ['a lower-case magic', blteSingle('N', 'x').map((b, i) => (i === 0 ? 0x62 : b)), 'Not a BLTE file'],
    ['"BLTE" alone', ascii('BLTE'), MISSING_MODE],
    ['"BLTE" and four zero bytes', bytes('BLTE', zeros(4)), MISSING_MODE],
    ['a header size beyond the input', bytes('BLTE', u32be(1000), 0, 0, 0, 1, zeros(24)), MISSING_MODE],
    ['mode 0x05', blteSingle('\x05', 'x'), 'Unsupported BLTE mode: 0x5'],
    ['mode 0xAB', blteSingle('\xab', 'x'), 'Unsupported BLTE mode: 0xab'],
    ['a Z payload with a bad header', blteSingle('Z', bytes(0x78, 0x00, 1, 2, 3)), 'incorrect header check'],
    [
      'a Z payload with a bad check value',
      blteSingle(
        'Z',
        zlib('abc').map((b, i, a) => (i === a.length - 1 ? b ^ 1 : b)),
      ),
      'incorrect data check',
    ],
    ['a Z payload that asks for a dictionary', blteSingle('Z', bytes(0x78, 0xbb, 0, 0, 0, 1)), 'need dictionary'],
    ['a single Z chunk cut off mid-stream', blteSingle('Z', zlib('hello world, hello world').subarray(0, 6)), INCOMPLETE],
    ['an empty Z payload', blteSingle('Z', []), INCOMPLETE],
    ['a table Z chunk cut off mid-stream', blteChunks(['Z', zlib('abcdefgh').subarray(0, 5)], ['N', 'x']), INCOMPLETE],
    ['a compSize 0 entry on a Z byte', bytes('BLTE', u32be(36), 0x0f, 0, 0, 1, zeros(24), 'Z'), INCOMPLETE],
  ])('fails on %s', (_, input, expected) => {
    expect(() => decodeBlte(input)).toThrowError(expected);
  });

  it('reports a later unsupported mode before an earlier incomplete stream', () => {
    const input = blteChunks(['Z', zlib('abcdefgh').subarray(0, 5)], ['Q', 'x']);
    expect(() => decodeBlte(input)).toThrowError('Unsupported BLTE mode: 0x51');
  });

  it('decides a huge claimed chunk count without walking it', () => {
    // The first chunk starts at the table's format byte; every entry lies past the end.
    expect(decodeBlte(bytes('BLTE', u32be(8), 'N', be(0xffffff, 3))).length).toBe(0);
    expect(() => decodeBlte(bytes('BLTE', u32be(8), 'Z', be(0xffffff, 3)))).toThrowError(INCOMPLETE);
  });
});

describe('findBlteMagic', () => {
  const at = (offset: number, length: number) => {
    const data = new Uint8Array(length);
    data.set(ascii('BLTE'), offset);
    return data;
  };
  it.each([
    ['the start', at(0, 100), 0],
    ['byte 7', at(7, 100), 7],
    ['byte 63', at(63, 100), 63],
    ['byte 64, too far', at(64, 100), 0],
    ['a four-byte input', ascii('BLTE'), 0],
    ['"xBLTE", where only offset 0 is examined', ascii('xBLTE'), 0],
    ['the first of two', bytes('..BLTE..BLTE'), 2],
    ['no magic', new Uint8Array(80), 0],
  ])('finds %s', (_, input, expected) => expect(findBlteMagic(input)).toBe(expected));
});
