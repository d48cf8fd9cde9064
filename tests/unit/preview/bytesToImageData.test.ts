import { beforeAll, describe, expect, it } from 'vitest';
import { bytesToImageData } from '../../../ui/components/preview/textureDecode.ts';
import { installImageData, sampleMedia } from './sampleMedia.ts';

beforeAll(installImageData);

function alphaValues(image: ImageData): Set<number> {
  const values = new Set<number>();
  for (let i = 3; i < image.data.length; i += 4) values.add(image.data[i]);
  return values;
}

describe('bytesToImageData', () => {
  it.each([
    // path, ext, width, height, alpha seen
    ['Textures/Crate.blp', 'blp', 64, 64, 'opaque'],
    ['Textures/Glow.blp', 'blp', 64, 64, 'mixed'],
    ['Textures/Palette.blp', 'blp', 64, 64, 'opaque'],
    ['Textures/Leaves.blp', 'blp', 64, 64, 'mixed'],
    ['Textures/Stone.dds', 'dds', 64, 64, 'opaque'],
    ['Textures/Metal.dds', 'dds', 64, 64, 'mixed'],
    ['Textures/Glass.dds', 'dds', 64, 64, 'mixed'],
    ['Textures/Normal.dds', 'dds', 64, 32, 'transparent'],
  ] as const)('decodes %s to %ix%i RGBA', (path, ext, width, height, alpha) => {
    const image = bytesToImageData(sampleMedia(path), ext)!;
    expect([image.width, image.height, image.data.length]).toEqual([width, height, width * height * 4]);
    const seen = alphaValues(image);
    if (alpha === 'opaque') expect([...seen]).toEqual([255]);
    if (alpha === 'transparent') expect([...seen]).toEqual([0]);
    if (alpha === 'mixed') expect([Math.min(...seen) < 128, Math.max(...seen) > 200]).toEqual([true, true]);
  });

  it('keeps the colours of a BLP1 JPEG texture in place', () => {
    // The crate's planks are brown: red above green above blue.
    const image = bytesToImageData(sampleMedia('Textures/Crate.blp'), 'blp')!;
    const centre = (32 * 64 + 32) * 4;
    const [r, g, b] = image.data.slice(centre, centre + 3);
    expect(r).toBeGreaterThan(g);
    expect(g).toBeGreaterThan(b);
  });

  it("puts an ATI2 texture's two channels in red and green and leaves blue and alpha 0", () => {
    const image = bytesToImageData(sampleMedia('Textures/Normal.dds'), 'dds')!;
    const last = image.data.length - 4;
    expect(image.data[last]).toBeGreaterThan(200); // red grows to the right
    expect(image.data[last + 1]).toBeGreaterThan(200); // green grows downwards
    for (let i = 0; i < image.data.length; i += 4) {
      expect(image.data[i + 2] | image.data[i + 3]).toBe(0);
    }
  });

  it.each([
    ['a BLP2 file', 'Textures/Modern.blp', 'blp'],
    ['an unknown DDS FourCC', 'Textures/Legacy.dds', 'dds'],
    ['a DDS file read as BLP', 'Textures/Stone.dds', 'blp'],
    ['a BLP file read as DDS', 'Textures/Crate.blp', 'dds'],
    ['a texture type it does not decode', 'Textures/Banner.tga', 'tga'],
    ['a picture', 'Pictures/Sunset.jpg', 'jpg'],
  ])('gives nothing for %s', (_, path, ext) => {
    expect(bytesToImageData(sampleMedia(path), ext)).toBeUndefined();
  });

  it.each([
    ['a DDS header whose pixel data is cut off', sampleMedia('Textures/Stone.dds').subarray(0, 200)],
    ['a BLP1 header without content', sampleMedia('Textures/Palette.blp').subarray(0, 160)],
    ['empty bytes', new Uint8Array(0)],
  ])('gives nothing instead of throwing for %s', (_, bytes) => {
    expect(bytesToImageData(bytes, 'dds')).toBeUndefined();
    expect(bytesToImageData(bytes, 'blp')).toBeUndefined();
  });

  it('reads from a copy, so a view into a larger buffer decodes alone', () => {
    const texture = sampleMedia('Textures/Stone.dds');
    const padded = new Uint8Array(texture.length + 64);
    padded.set(texture, 64);
    const image = bytesToImageData(padded.subarray(64), 'dds')!;
    expect(image.data).toEqual(bytesToImageData(texture, 'dds')!.data);
  });
});
