import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const mediaRoot = fileURLToPath(new URL('../../../tools/sample-cdn/media/', import.meta.url));

/** A sample media file's bytes, by its path in the media folder. */
export function sampleMedia(path: string): Uint8Array {
  return new Uint8Array(readFileSync(mediaRoot + path));
}

/**
 * Node has no ImageData; this stands in with the same size checks, so that
 * pixel data of the wrong length throws as it does in the web view.
 */
class NodeImageData {
  readonly colorSpace = 'srgb';
  readonly data: Uint8ClampedArray;
  readonly width: number;
  readonly height: number;
  // Both forms of the web view's constructor: (width, height) and (data, width, height).
  constructor(dataOrWidth: Uint8ClampedArray | number, width: number, height?: number) {
    const data = typeof dataOrWidth === 'number' ? new Uint8ClampedArray(dataOrWidth * width * 4) : dataOrWidth;
    this.width = typeof dataOrWidth === 'number' ? dataOrWidth : width;
    this.height = typeof dataOrWidth === 'number' ? width : (height ?? data.length / (4 * width));
    if (this.width <= 0 || this.height <= 0 || data.length !== this.width * this.height * 4) {
      throw new RangeError('The input data length is not equal to (4 * width * height).');
    }
    this.data = data;
  }
}

export function installImageData(): void {
  (globalThis as { ImageData?: unknown }).ImageData ??= NodeImageData;
}
