// What a texture's header may claim before its bytes go to a decoder: the decoders allocate
// and loop by the header's numbers, so a few crafted bytes could claim gigabytes or hours.

const BLP_HEADER_BYTES = 160;
const BLP_JPEG = 0;
const DDS_HEADER_BYTES = 128;
// Of the header the parser reads 31 words, so a file cut off in its last word still parses.
const DDS_HEADER_PARSED_BYTES = 124;
const DDS_MIPMAP_COUNT_FLAG = 0x20000;
const DDS_FOURCC_FLAG = 0x4;
// Far more 8 × 8 blocks than any real JPEG decodes per byte of its data (every block of a scan
// takes at least one bit of it).
const JPEG_BLOCKS_PER_BYTE = 256;

const u32 = (view: DataView, offset: number) => view.getUint32(offset, true);

/**
 * Refuses a BLP1 file whose JPEG data claims more work than its bytes can hold. Files the
 * decoder tells apart itself (not BLP1, not JPEG, too short for a header) pass unchecked.
 */
export function checkBlpLimits(buffer: ArrayBuffer): void {
  if (buffer.byteLength < BLP_HEADER_BYTES) return;
  const view = new DataView(buffer);
  if (u32(view, 0) !== 0x31504c42 /* "BLP1" */ || u32(view, 4) !== BLP_JPEG) return;
  const offset = u32(view, 28);
  const size = u32(view, 92);
  if (size === 0) return;
  const headerSize = u32(view, 156);
  if (BLP_HEADER_BYTES + headerSize > buffer.byteLength || offset + size > buffer.byteLength) {
    throw new Error('BLP JPEG data runs past the end of the file');
  }
  const bytes = new Uint8Array(buffer);
  const jpeg = new Uint8Array(headerSize + size);
  jpeg.set(bytes.subarray(BLP_HEADER_BYTES, BLP_HEADER_BYTES + headerSize));
  jpeg.set(bytes.subarray(offset, offset + size), headerSize);
  const blocks = jpegBlocksAtMost(jpeg);
  if (blocks > JPEG_BLOCKS_PER_BYTE * jpeg.length) {
    throw new Error(`BLP JPEG data of ${jpeg.length} bytes claims ${blocks} image blocks`);
  }
}

/**
 * An upper bound of the 8 × 8 blocks that the JPEG decoder allocates and decodes, from every
 * frame, restart-interval and scan header that the bytes hold anywhere: the decoder's walk
 * over the markers may meet any of them, and it decodes a whole restart interval (or the whole
 * frame) per scan, for every component that the scan lists, whatever data follows.
 */
function jpegBlocksAtMost(jpeg: Uint8Array): number {
  const at = (i: number) => jpeg[i] ?? 0;
  const u16 = (i: number) => (at(i) << 8) | at(i + 1);
  let frameBlocks = 0;
  let componentBlocks = 0; // of the largest frame, per component
  let samplingArea = 1; // largest horizontal × vertical sampling factor
  let restartInterval = 0;
  for (let i = 0; i + 1 < jpeg.length; i++) {
    if (jpeg[i] !== 0xff) continue;
    const marker = jpeg[i + 1];
    if (marker === 0xdd) restartInterval = Math.max(restartInterval, u16(i + 4));
    if (marker < 0xc0 || marker > 0xc2) continue;
    const components = at(i + 9);
    let h = 1;
    let v = 1;
    for (let c = 0; c < components; c++) {
      h = Math.max(h, at(i + 11 + 3 * c) >> 4);
      v = Math.max(v, at(i + 11 + 3 * c) & 15);
    }
    const blocks = (Math.ceil(u16(i + 7) / 8) + h) * (Math.ceil(u16(i + 5) / 8) + v);
    componentBlocks = Math.max(componentBlocks, blocks);
    samplingArea = Math.max(samplingArea, h * v);
    frameBlocks += components * blocks;
  }
  let scanBlocks = 0;
  for (let i = 0; i + 1 < jpeg.length; i++) {
    if (jpeg[i] === 0xff && jpeg[i + 1] === 0xda) {
      scanBlocks += at(i + 4) * samplingArea * Math.max(componentBlocks, restartInterval);
    }
  }
  return frameBlocks + scanBlocks;
}

// Bytes of one 4 × 4 block by FourCC, for the formats the parser reads.
const DDS_BLOCK_BYTES = new Map([
  [0x31545844 /* "DXT1" */, 8],
  [0x33545844 /* "DXT3" */, 16],
  [0x35545844 /* "DXT5" */, 16],
  [0x32495441 /* "ATI2" */, 16],
]);

/** The bytes of one block of a DDS header that the parser reads; nothing for one that it refuses itself. */
function parsedDdsBlockBytes(view: DataView): number | undefined {
  if (view.byteLength < DDS_HEADER_PARSED_BYTES || u32(view, 0) !== 0x20534444 /* "DDS " */) return undefined;
  if ((u32(view, 80) & DDS_FOURCC_FLAG) === 0) return undefined;
  return DDS_BLOCK_BYTES.get(u32(view, 84));
}

/**
 * Refuses a DDS whose width or height is below 1: the parser sizes such an image at one block,
 * but the decoder allocates width × height × 4 bytes for it (64 MiB at −4096 × −4096).
 * Files that the parser refuses itself pass unchecked.
 */
export function checkDdsSize(buffer: ArrayBuffer): void {
  const view = new DataView(buffer);
  if (parsedDdsBlockBytes(view) === undefined) return;
  // Read signed, as the parser reads them.
  const height = view.getInt32(12, true);
  const width = view.getInt32(16, true);
  if (width < 1 || height < 1) {
    throw new Error(`DDS image of ${width} x ${height} pixels has a width or height below 1`);
  }
}

/**
 * What the DDS parser is to read: the parser lists every mipmap that the header claims, so a
 * claim beyond the levels that the size has and the file holds is cut to them (at least the
 * first, which the decoder checks on its own). Only the header is copied for that; the images
 * lie where the file has them. Files that the parser refuses itself go as they are.
 */
export function ddsHeadersToParse(buffer: ArrayBuffer): ArrayBuffer {
  const view = new DataView(buffer);
  const blockBytes = parsedDdsBlockBytes(view);
  if (blockBytes === undefined || (u32(view, 8) & DDS_MIPMAP_COUNT_FLAG) === 0) return buffer;
  const claimed = view.getInt32(28, true);
  const held = ddsMipmapsHeld(view, blockBytes, Math.max(1, claimed));
  if (claimed <= held) return buffer;
  const headers = buffer.slice(0, DDS_HEADER_BYTES);
  new DataView(headers).setInt32(28, held, true);
  return headers;
}

/** How many of the first `claimed` levels, laid out as the parser lays them out, the size has and the file holds; at least 1. */
function ddsMipmapsHeld(view: DataView, blockBytes: number, claimed: number): number {
  let height = view.getInt32(12, true);
  let width = view.getInt32(16, true);
  const levels = Math.min(claimed, 32 - Math.clz32(Math.max(width, height, 1)));
  let end = view.getInt32(4, true) + 4;
  let held = 0;
  while (held < levels) {
    end += (((Math.max(4, width) / 4) * Math.max(4, height)) / 4) * blockBytes;
    if (end > view.byteLength) break;
    held++;
    width = Math.floor(width / 2);
    height = Math.floor(height / 2);
  }
  return Math.max(1, held);
}

/** Refuses a DDS image whose claimed size needs more bytes than the file holds after its offset. */
export function checkDdsImageBytes(
  buffer: ArrayBuffer,
  image: { offset: number; length: number; shape: { width: number; height: number } },
): void {
  const { width, height } = image.shape;
  if (image.offset + image.length > buffer.byteLength) {
    throw new Error(
      `DDS image of ${width} x ${height} pixels needs ${image.length} bytes after byte ${image.offset}; the file has ${buffer.byteLength}`,
    );
  }
}
