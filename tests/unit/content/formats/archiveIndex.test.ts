import { afterEach, describe, expect, it, vi } from 'vitest';
import { parseCdnFooter, parseCdnIndex } from '../../../../ui/content/index.ts';
import { bytes, footer, hex, index, key, type Rec } from '../build.ts';

const log = () => ({ indexLogCount: 0 });
const members = (data: Uint8Array) => Object.fromEntries(parseCdnIndex(data, 0, log()));

afterEach(() => vi.restoreAllMocks());

describe('parseCdnFooter', () => {
  it('reads the fields and the little-endian record count', () => {
    const data = bytes(footer({ count: 16 }));
    expect(parseCdnFooter(data)).toEqual({
      ekeySize: 16,
      fileSizeBytes: 4,
      fileOffsetBytes: 4,
      checksumSize: 8,
      entryCount: 16,
      blockSize: 4096,
    });
  });

  it.each([
    ['version 2', { version: 2 }],
    ['checksum size 16', { checksumSize: 16 }],
    ['block size 0', { blockKiB: 0 }],
    ['block size 33 KiB', { blockKiB: 33 }],
    ['key width 3', { keySize: 3 }],
    ['key width 33', { keySize: 33 }],
  ])('refuses %s', (_, shape) => expect(parseCdnFooter(footer(shape))).toBeNull());

  it.each([4, 32])('accepts key width %i', (keySize) => expect(parseCdnFooter(footer({ keySize }))?.ekeySize).toBe(keySize));

  it('needs 36 bytes', () => expect(parseCdnFooter(footer({}).subarray(1))).toBeNull());
});

describe('parseCdnIndex', () => {
  it('maps full keys to offset and size, leaving out all-zero keys and keeping the later twin', () => {
    const a = key(0xa0);
    const b = key(0xb0);
    const data = index([
      [new Uint8Array(16), 1, 2],
      [a, 10, 20],
      [b, 0x80000000, 0x80000000],
      [a, 11, 21],
    ]);
    expect(members(data)).toEqual({ [hex(a)]: { offset: 21, size: 11 }, [hex(b)]: { offset: 2147483648, size: 2147483648 } });
  });

  it('reads 170 records of 24 bytes per 4 KiB block and skips the rest of each block', () => {
    const records: Rec[] = Array.from({ length: 171 }, (_, i) => [key(i + 1), i, i * 2]);
    const data = index(records);
    const found = parseCdnIndex(data, 0, log());
    expect(found.size).toBe(171);
    expect(found.get(hex(key(171)))).toEqual({ offset: 340, size: 170 });
    expect(hex(data.subarray(4096, 4096 + 16))).toBe(hex(key(171)));
  });

  it.each([
    ['a size field wider than four bytes counts its last four', { sizeBytes: 6 }, 0x0102_0304_0506, 0x03040506],
    ['a field of width 0 reads as 0', { sizeBytes: 0 }, 99, 0],
  ])('%s', (_, shape, size, expected) => {
    const data = index([[key(1), size, 7]], shape);
    expect(members(data)[hex(key(1))]).toEqual({ offset: 7, size: expected });
  });

  it('stops at the first block whose first record passes the end of the data', () => {
    // Records of 40 bytes: the 36-byte footer after the first block holds none.
    const shape = { keySize: 32, blockKiB: 1, count: 1_000_000 };
    const data = index([[key(1, 32), 1, 1]], shape);
    expect(Object.keys(members(data))).toEqual([hex(key(1, 32))]);
  });

  it("fails when a record's key runs past the end of the data", () => {
    // 24-byte records: the footer after the first block passes for the start of a second one.
    const data = index([[key(1), 1, 1]], { blockKiB: 1, count: 1_000_000 });
    expect(() => parseCdnIndex(data, 0, log())).toThrowError(/past the end/);
  });

  it("warns with the data's tail when the footer does not parse", () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const data = Uint8Array.from({ length: 35 }, (_, i) => i);
    expect(parseCdnIndex(data, 4, log()).size).toBe(0);
    expect(warn).toHaveBeenCalledWith(`[INDEX] Archive #4: footer parse failed, buf.length=35, last bytes: ${hex(data)}`);
  });

  it('describes the footers of the first three valid indexes only', () => {
    const info = vi.spyOn(console, 'info').mockImplementation(() => {});
    const session = log();
    for (let n = 0; n < 4; n++) parseCdnIndex(index([[key(1), 1, 1]]), n, session);
    expect(info.mock.calls.map(([line]) => line)).toEqual(
      [0, 1, 2].map((n) => `[INDEX] Archive #${n}: ekeySize=16 offBytes=4 szBytes=4 chkSz=8 entries=1 blockSz=4096`),
    );
    expect(session.indexLogCount).toBe(3);
  });
});
