// Writes single-image DDS files with block-compressed content: DXT1, DXT3,
// DXT5 and ATI2 (two channels), plus any FourCC for files that are refused.

import { concat } from './binary.ts';

export type BlockFormat = 'DXT1' | 'DXT3' | 'DXT5' | 'ATI2';

function header(fourCC: string, width: number, height: number, linearSize: number): Uint8Array {
  const view = new DataView(new ArrayBuffer(128));
  const ascii = (at: number, text: string) => [...text].forEach((c, i) => view.setUint8(at + i, c.charCodeAt(0)));
  ascii(0, 'DDS ');
  view.setUint32(4, 124, true);
  view.setUint32(8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000, true); // caps, height, width, pixel format, linear size
  view.setUint32(12, height, true);
  view.setUint32(16, width, true);
  view.setUint32(20, linearSize, true);
  view.setUint32(28, 1, true); // mip levels
  view.setUint32(76, 32, true); // pixel format size
  view.setUint32(80, 0x4, true); // FourCC present
  ascii(84, fourCC);
  view.setUint32(108, 0x1000, true); // texture
  return new Uint8Array(view.buffer);
}

const rgb565 = (r: number, g: number, b: number) => ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
const expand565 = (c: number): [number, number, number] => [
  (((c >> 11) & 31) * 255) / 31,
  (((c >> 5) & 63) * 255) / 63,
  ((c & 31) * 255) / 31,
];

/** Four-colour block of the 16 pixels' RGB: end points from the bounding box, nearest of four colours. */
function colourBlock(block: Uint8Array): Uint8Array {
  const low = [255, 255, 255];
  const high = [0, 0, 0];
  for (let p = 0; p < 16; p++) {
    for (let c = 0; c < 3; c++) {
      low[c] = Math.min(low[c], block[p * 4 + c]);
      high[c] = Math.max(high[c], block[p * 4 + c]);
    }
  }
  let c0 = rgb565(high[0], high[1], high[2]);
  let c1 = rgb565(low[0], low[1], low[2]);
  if (c0 < c1) [c0, c1] = [c1, c0];
  const e0 = expand565(c0);
  const e1 = expand565(c1);
  const colours = [e0, e1, e0.map((v, i) => (2 * v + e1[i]) / 3), e0.map((v, i) => (v + 2 * e1[i]) / 3)];
  let indices = 0;
  if (c0 !== c1) {
    for (let p = 0; p < 16; p++) {
      let best = 0;
      let bestDistance = Infinity;
      colours.forEach((colour, index) => {
        const distance = colour.reduce((sum, v, c) => sum + (v - block[p * 4 + c]) ** 2, 0);
        if (distance < bestDistance) [best, bestDistance] = [index, distance];
      });
      indices |= best << (2 * p);
    }
  }
  const out = new DataView(new ArrayBuffer(8));
  out.setUint16(0, c0, true);
  out.setUint16(2, c1, true);
  out.setUint32(4, indices >>> 0, true);
  return new Uint8Array(out.buffer);
}

/** Eight-value block of one channel (DXT5 alpha, each ATI2 channel): end points max and min, 3-bit indices. */
function channelBlock(block: Uint8Array, channel: number): Uint8Array {
  const values = Array.from({ length: 16 }, (_, p) => block[p * 4 + channel]);
  const a0 = Math.max(...values);
  const a1 = Math.min(...values);
  const levels = [a0, a1, ...[1, 2, 3, 4, 5, 6].map((i) => ((7 - i) * a0 + i * a1) / 7)];
  const out = new Uint8Array(8);
  out[0] = a0;
  out[1] = a1;
  let bits = 0n;
  if (a0 !== a1) {
    values.forEach((v, p) => {
      let best = 0;
      levels.forEach((level, index) => {
        if (Math.abs(level - v) < Math.abs(levels[best] - v)) best = index;
      });
      bits |= BigInt(best) << BigInt(3 * p);
    });
  }
  for (let i = 0; i < 6; i++) out[2 + i] = Number((bits >> BigInt(8 * i)) & 0xffn);
  return out;
}

/** Explicit 4-bit alpha of DXT3. */
function explicitAlphaBlock(block: Uint8Array): Uint8Array {
  const out = new Uint8Array(8);
  for (let p = 0; p < 16; p++) out[p >> 1] |= (block[p * 4 + 3] >> 4) << (4 * (p & 1));
  return out;
}

function encodeBlock(format: BlockFormat, block: Uint8Array): Uint8Array[] {
  switch (format) {
    case 'DXT1':
      return [colourBlock(block)];
    case 'DXT3':
      return [explicitAlphaBlock(block), colourBlock(block)];
    case 'DXT5':
      return [channelBlock(block, 3), colourBlock(block)];
    case 'ATI2':
      return [channelBlock(block, 0), channelBlock(block, 1)];
  }
}

/** A DDS file of one image; width and height are multiples of 4. */
export function ddsFile(format: BlockFormat, rgba: Uint8Array, width: number, height: number): Uint8Array {
  const blocks: Uint8Array[] = [];
  const block = new Uint8Array(64);
  for (let by = 0; by < height; by += 4) {
    for (let bx = 0; bx < width; bx += 4) {
      for (let y = 0; y < 4; y++) block.set(rgba.subarray(((by + y) * width + bx) * 4, ((by + y) * width + bx + 4) * 4), y * 16);
      blocks.push(...encodeBlock(format, block));
    }
  }
  const data = concat(blocks);
  return concat([header(format, width, height, data.length), data]);
}

/** A header-only DDS file with the given FourCC, for the refusal of unknown formats. */
export function ddsHeaderOnly(fourCC: string, width: number, height: number): Uint8Array {
  return header(fourCC, width, height, 0);
}
