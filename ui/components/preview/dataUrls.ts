import type { TexturePixels } from './textureDecode.ts';

/** A blob's content as a Base64 data URL that carries the blob's type. */
export function blobToDataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as string);
    reader.onerror = () => reject(new Error('Failed to read blob'));
    reader.readAsDataURL(blob);
  });
}

/** Draws the pixels on a canvas of their size and encodes it as a PNG data URL; nothing without a 2D context. */
export function texturePngDataUrl({ width, height, pixels }: TexturePixels): string | undefined {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext('2d');
  if (!context) return undefined;
  const image = context.createImageData(width, height);
  image.data.set(pixels);
  context.putImageData(image, 0, 0);
  return canvas.toDataURL('image/png');
}
