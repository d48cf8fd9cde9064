// Archive indexes: 4 KiB blocks of [16-byte key][4-byte size][4-byte offset] records
// sorted by key, a table of contents (each block's last key, then an 8-byte block
// hash), and a footer whose last 20 bytes describe the layout.
import { concat, putUintBE, u32le, u8 } from './bytes.ts';
import { md5 } from './blte.ts';

export interface ArchiveMember {
  ekey: Uint8Array; // 16 bytes
  offset: number;
  size: number;
}

const BLOCK_KIB = 4;
const KEY = 16;
const SIZE = 4;
const OFFSET = 4;

export function writeArchiveIndex(members: readonly ArchiveMember[]): Uint8Array {
  const sorted = [...members].sort((a, b) => Buffer.compare(a.ekey, b.ekey));
  const blockSize = BLOCK_KIB * 1024;
  const perBlock = Math.floor(blockSize / (KEY + SIZE + OFFSET));
  const blocks: Uint8Array[] = [];
  const lastKeys: Uint8Array[] = [];
  for (let first = 0; first < sorted.length || blocks.length === 0; first += perBlock) {
    const block = new Uint8Array(blockSize);
    const slice = sorted.slice(first, first + perBlock);
    slice.forEach((m, i) => {
      const at = i * (KEY + SIZE + OFFSET);
      block.set(m.ekey, at);
      putUintBE(block, at + KEY, m.size, SIZE);
      putUintBE(block, at + KEY + SIZE, m.offset, OFFSET);
    });
    blocks.push(block);
    lastKeys.push(slice.length ? slice[slice.length - 1].ekey : new Uint8Array(KEY));
  }
  const toc = concat([...lastKeys, ...blocks.map((b) => md5(b).subarray(0, 8))]);
  const layout = concat([
    u8(1), // version
    u8(0),
    u8(0),
    u8(BLOCK_KIB),
    u8(OFFSET),
    u8(SIZE),
    u8(KEY),
    u8(8), // checksum size
    u32le(sorted.length),
  ]);
  const footer = concat([md5(toc).subarray(0, 8), layout, md5(layout).subarray(0, 8)]);
  return concat([...blocks, toc, footer]);
}
