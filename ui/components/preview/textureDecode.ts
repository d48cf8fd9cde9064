import { decodeDds, parseHeaders } from 'dds-parser';
import { decodeBLP, getBLPImageData } from 'war3-model';
import { checkBlpLimits, checkDdsImageBytes, checkDdsSize, ddsHeadersToParse } from './textureLimits.ts';

/** Decoded pixels of one texture image: RGBA, four bytes a pixel, rows from the top. */
export interface TexturePixels {
  width: number;
  height: number;
  pixels: Uint8Array | Uint8ClampedArray;
}

/** Mip level 0 of a BLP1 file; the decoder's refusals are thrown as they come. */
export function decodeBlpTexture(buffer: ArrayBuffer): TexturePixels {
  checkBlpLimits(buffer);
  const image = getBLPImageData(decodeBLP(buffer), 0);
  return { width: image.width, height: image.height, pixels: image.data };
}

/** The first image of a DDS file, or nothing when the file has none. */
export function decodeDdsTexture(buffer: ArrayBuffer): TexturePixels | undefined {
  checkDdsSize(buffer);
  const info = parseHeaders(ddsHeadersToParse(buffer));
  const first = info.images[0];
  if (!first) return undefined;
  checkDdsImageBytes(buffer, first);
  const { width, height } = first.shape;
  const block = new Uint8Array(buffer, first.offset, first.length);
  return { width, height, pixels: decodeDds(block, info.format, width, height) };
}

/** A model texture's bytes to image data; nothing for other types and for anything a decoder refuses. */
export function bytesToImageData(bytes: Uint8Array, ext: string): ImageData | undefined {
  const buffer = bytes.slice().buffer;
  try {
    const texture = ext === 'blp' ? decodeBlpTexture(buffer) : ext === 'dds' ? decodeDdsTexture(buffer) : undefined;
    if (!texture) return undefined;
    return new ImageData(new Uint8ClampedArray(texture.pixels), texture.width, texture.height);
  } catch {
    return undefined;
  }
}
