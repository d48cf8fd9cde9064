// Writes BLP texture files: BLP1 with JPEG or palette content, and a small
// uncompressed BLP2 that the preview refuses.

import { concat } from './binary.ts';

const headerSize = 156;

function blp1Header(content: number, alphaBits: number, width: number, height: number, mipOffset: number, mipSize: number): DataView {
  const view = new DataView(new ArrayBuffer(headerSize));
  view.setUint8(0, 0x42);
  view.setUint8(1, 0x4c);
  view.setUint8(2, 0x50);
  view.setUint8(3, 0x31); // "BLP1"
  view.setUint32(4, content, true);
  view.setUint32(8, alphaBits, true);
  view.setUint32(12, width, true);
  view.setUint32(16, height, true);
  view.setUint32(20, alphaBits ? 4 : 5, true); // picture type: with or without alpha
  view.setUint32(24, 0, true); // one mip level only
  view.setUint32(28, mipOffset, true);
  view.setUint32(92, mipSize, true);
  return view;
}

/**
 * BLP1 with JPEG content. The JPEG must hold four components stored without
 * colour transform, in the order blue, green, red, alpha. Everything before the
 * first scan is the shared JPEG header, the rest is the image of mip level 0.
 */
export function blp1Jpeg(jpeg: Uint8Array, width: number, height: number, alphaBits: number): Uint8Array {
  let scan = 2;
  while (!(jpeg[scan] === 0xff && jpeg[scan + 1] === 0xda)) scan += 2 + ((jpeg[scan + 2] << 8) | jpeg[scan + 3]);
  const jpegHeader = jpeg.subarray(0, scan);
  const mip = jpeg.subarray(scan);
  const mipOffset = headerSize + 4 + jpegHeader.length;
  const header = blp1Header(0, alphaBits, width, height, mipOffset, mip.length);
  const headerLength = new DataView(new ArrayBuffer(4));
  headerLength.setUint32(0, jpegHeader.length, true);
  return concat([new Uint8Array(header.buffer), new Uint8Array(headerLength.buffer), jpegHeader, mip]);
}

/** BLP1 with palette content: 256 colours as RGB, one index a pixel, 8-bit alpha or none. */
export function blp1Palette(
  palette: ReadonlyArray<readonly [number, number, number]>,
  indices: Uint8Array,
  alpha: Uint8Array | undefined,
  width: number,
  height: number,
): Uint8Array {
  const table = new Uint8Array(256 * 4);
  palette.forEach(([r, g, b], i) => table.set([b, g, r, 0], i * 4));
  const mipOffset = headerSize + table.length;
  const mipSize = indices.length + (alpha?.length ?? 0);
  const header = blp1Header(1, alpha ? 8 : 0, width, height, mipOffset, mipSize);
  return concat([new Uint8Array(header.buffer), table, indices, alpha ?? new Uint8Array(0)]);
}

/** A BLP2 file with uncompressed BGRA content. */
export function blp2Uncompressed(rgba: Uint8Array, width: number, height: number): Uint8Array {
  const view = new DataView(new ArrayBuffer(148 + 1024));
  [0x42, 0x4c, 0x50, 0x32].forEach((byte, i) => view.setUint8(i, byte)); // "BLP2"
  view.setUint32(4, 1, true); // type: direct
  view.setUint8(8, 3); // encoding: uncompressed
  view.setUint8(9, 8); // alpha depth
  view.setUint8(10, 8); // alpha encoding
  view.setUint8(11, 0); // no mip levels
  view.setUint32(12, width, true);
  view.setUint32(16, height, true);
  view.setUint32(20, view.byteLength, true);
  view.setUint32(84, rgba.length, true);
  const pixels = new Uint8Array(rgba.length);
  for (let i = 0; i < rgba.length; i += 4) pixels.set([rgba[i + 2], rgba[i + 1], rgba[i], rgba[i + 3]], i);
  return concat([new Uint8Array(view.buffer), pixels]);
}
