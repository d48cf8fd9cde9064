import { describe, expect, it, vi } from 'vitest';
import { makeFileEntry, type FileEntry } from '../../../ui/content/index.ts';
import { loadPreview, type PreviewPlatform } from '../../../ui/components/preview/previewLoad.ts';
import { sampleMedia } from './sampleMedia.ts';

const entry = (name: string): FileEntry => makeFileEntry(name, 0, 'ab'.repeat(9), 'cd'.repeat(16));

/** A platform whose picture URLs tell what they were made from. */
function fakePlatform(blobTypes: string[] = []): PreviewPlatform {
  return {
    blobToDataUrl: async (blob) => {
      blobTypes.push(blob.type);
      return `data:${blob.type};base64,${Buffer.from(await blob.arrayBuffer()).toString('base64')}`;
    },
    texturePngDataUrl: ({ width, height, pixels }) => `png:${width}x${height}:${pixels.length}`,
  };
}

const storageOf = (bytes: Uint8Array) => ({ downloadFile: vi.fn(async () => bytes) });
const never = () => false;

describe('loadPreview', () => {
  it.each([
    // file name, content, expected result
    ['Crate.blp', sampleMedia('Textures/Crate.blp'), { kind: 'blp', pictureUrl: 'png:64x64:16384' }],
    ['Normal.DDS', sampleMedia('Textures/Normal.dds'), { kind: 'dds', pictureUrl: 'png:64x32:8192' }],
    ['Totem.mdl', new TextEncoder().encode('Version {\n}\n'), { kind: 'mdl', text: 'Version {\n}\n' }],
    ['LICENSE', new TextEncoder().encode('free'), { kind: 'text', text: 'free' }],
    ['Broken.txt', sampleMedia('Docs/Broken.txt'), { kind: 'text', text: 'before \uFFFD\uFFFD middle \uFFFD( after\n' }],
    ['Settings.ini', sampleMedia('Docs/Settings.ini'), { kind: 'text', text: '[window]\nwidth=640\nheight=480\n' }],
    ['image.PNG', new Uint8Array([1, 2, 3]), { kind: 'image', pictureUrl: 'data:image/png;base64,AQID' }],
    ['a.jpeg', new Uint8Array([1]), { kind: 'image', pictureUrl: 'data:image/jpeg;base64,AQ==' }],
    ['Tone.flac', new Uint8Array([1]), { kind: 'audio', mediaUrl: 'data:audio/flac;base64,AQ==' }],
    ['Clip.avi', new Uint8Array([1]), { kind: 'video', mediaUrl: 'data:video/x-msvideo;base64,AQ==' }],
  ])('shows %s', async (name, bytes, expected) => {
    expect(await loadPreview(entry(name), storageOf(bytes), never, fakePlatform())).toEqual(expected);
  });

  it('parses a model for the viewer', async () => {
    const content = await loadPreview(entry('Totem.mdx'), storageOf(sampleMedia('Models/Totem.mdx')), never, fakePlatform());
    expect(content?.kind).toBe('mdx');
    expect(content?.kind === 'mdx' && content.model.Textures.map((t) => t.Image)).toContain('Textures\\Crate.blp');
  });

  it.each([
    ['Banner.tga', 'Preview not supported for .tga'],
    ['trailing.', 'Preview not supported for .'],
  ])('refuses %s without fetching it', async (name, message) => {
    const storage = storageOf(new Uint8Array(0));
    expect(await loadPreview(entry(name), storage, never, fakePlatform())).toEqual({ kind: 'error', message });
    expect(storage.downloadFile).not.toHaveBeenCalled();
  });

  const blp1Header = (content: number) => {
    const bytes = sampleMedia('Textures/Palette.blp');
    new DataView(bytes.buffer).setUint32(4, content, true);
    return bytes;
  };
  const ddsWithoutFourCC = () => {
    const bytes = sampleMedia('Textures/Stone.dds');
    new DataView(bytes.buffer).setUint32(80, 0x40, true);
    return bytes;
  };

  // A BLP1 file whose JPEG data (split between the shared header and mipmap 0) is `jpeg`.
  const blpJpeg = (jpeg: number[]) => {
    const split = jpeg.length >> 1;
    const bytes = new Uint8Array(160 + jpeg.length);
    const view = new DataView(bytes.buffer);
    bytes.set([0x42, 0x4c, 0x50, 0x31]);
    view.setUint32(28, 160 + split, true);
    view.setUint32(92, jpeg.length - split, true);
    view.setUint32(156, split, true);
    bytes.set(jpeg, 160);
    return bytes;
  };
  const u16 = (n: number) => [n >> 8, n & 255];
  // A frame of one component sampled 15 × 15 and a scan listing it 255 times: a decoder that
  // believes it works through 8192 × 8192 pixels 57,375 times over, from zero bits past the end.
  const costlyJpeg = [
    0xff,
    0xd8,
    0xff,
    0xc0,
    ...u16(11),
    8,
    ...u16(8192),
    ...u16(8192),
    1,
    1,
    0xff,
    0,
    0xff,
    0xc4,
    ...u16(20),
    0x00,
    1,
    ...new Array(15).fill(0),
    0,
    0xff,
    0xc4,
    ...u16(20),
    0x10,
    1,
    ...new Array(15).fill(0),
    0,
    0xff,
    0xda,
    ...u16(6 + 2 * 255),
    255,
    ...new Array(255).fill([1, 0]).flat(),
    0,
    63,
    0,
    ...new Array(1000).fill(0),
  ];
  const blpWithJpegHeaderSize = (headerSize: number) => {
    const bytes = sampleMedia('Textures/Crate.blp');
    new DataView(bytes.buffer).setUint32(156, headerSize, true);
    return bytes;
  };
  const ddsClaiming = (fields: Record<number, number>) => {
    const bytes = sampleMedia('Textures/Stone.dds');
    const view = new DataView(bytes.buffer);
    for (const [offset, value] of Object.entries(fields)) view.setUint32(Number(offset), value, true);
    return bytes;
  };
  const withMipmapCountFlag = (flags: number) => flags | 0x20000;

  it.each([
    ['Costly.blp', blpJpeg(costlyJpeg), 'BLP JPEG data of 1577 bytes claims 61938596896 image blocks'],
    ['Cut.blp', blpWithJpegHeaderSize(0xfffffff0), 'BLP JPEG data runs past the end of the file'],
    [
      'Huge.dds',
      ddsClaiming({ 12: 65536, 16: 65536 }),
      'DDS image of 65536 x 65536 pixels needs 2147483648 bytes after byte 128; the file has 2176',
    ],
    [
      'HugeMipmaps.dds',
      ddsClaiming({ 8: withMipmapCountFlag(0x1007), 12: 65536, 16: 65536, 28: 40 }),
      'DDS image of 65536 x 65536 pixels needs 2147483648 bytes after byte 128; the file has 2176',
    ],
    [
      'CutMipmaps.dds',
      ddsClaiming({ 8: withMipmapCountFlag(0x1007), 28: 1_784_624_179 }).slice(0, 124),
      'DDS image of 64 x 64 pixels needs 2048 bytes after byte 128; the file has 124',
    ],
    // Sizes below 1: the parser sizes them at one block, the decoder at width × height × 4 bytes.
    ['Negative.dds', ddsClaiming({ 12: -4096, 16: -4096 }), 'DDS image of -4096 x -4096 pixels has a width or height below 1'],
    [
      'NegativeMipmaps.dds',
      ddsClaiming({ 8: withMipmapCountFlag(0x1007), 12: -4096, 16: -4096, 28: 7 }),
      'DDS image of -4096 x -4096 pixels has a width or height below 1',
    ],
    ['NegativeWidth.dds', ddsClaiming({ 16: -4096 }), 'DDS image of -4096 x 64 pixels has a width or height below 1'],
    ['NoHeight.dds', ddsClaiming({ 12: 0 }), 'DDS image of 64 x 0 pixels has a width or height below 1'],
  ])('refuses %s before decoding, for what its header claims', async (name, bytes, message) => {
    expect(await loadPreview(entry(name), storageOf(bytes), never, fakePlatform())).toEqual({ kind: 'error', message });
  });

  // Stone.dds is 64 × 64 pixels (7 levels) and holds the first image only.
  it.each([
    ['its size allows', 7],
    ['is more than its size has', 12],
    ['would have the parser list billions', 1_784_624_179],
  ])('shows the first image of a DDS whose mipmap count %s', async (_, count) => {
    const bytes = ddsClaiming({ 8: withMipmapCountFlag(0x1007), 28: count });
    expect(await loadPreview(entry('Stone.dds'), storageOf(bytes), never, fakePlatform())).toEqual({
      kind: 'dds',
      pictureUrl: 'png:64x64:16384',
    });
  });

  it.each([
    ['Modern.blp', sampleMedia('Textures/Modern.blp'), 'BLP0/BLP2 not supported'],
    ['Stone.blp', sampleMedia('Textures/Stone.dds'), 'Not a blp image'],
    ['Odd.blp', blp1Header(7), 'Unknown BLP content'],
    ['Crate.dds', sampleMedia('Textures/Crate.blp'), 'Invalid magic number in DDS header'],
    ['Flat.dds', ddsWithoutFourCC(), 'Unsupported format, must contain a FourCC code'],
    ['Legacy.dds', sampleMedia('Textures/Legacy.dds'), 'Unsupported FourCC code: DXT2'],
    ['Crate.mdx', sampleMedia('Textures/Crate.blp'), 'Not a mdx model'],
  ])("shows the decoder's refusal of %s", async (name, bytes, message) => {
    expect(await loadPreview(entry(name), storageOf(bytes), never, fakePlatform())).toEqual({ kind: 'error', message });
  });

  it.each([
    ['a plain text', 'File x not found (EKey abc)'],
    ['an error object', new Error('HTTP 404 Not Found')],
  ])('shows a download failure given as %s with its own text', async (_, failure) => {
    const storage = { downloadFile: async () => Promise.reject(failure) };
    const content = await loadPreview(entry('a.txt'), storage, never, fakePlatform());
    expect(content).toEqual({ kind: 'error', message: failure instanceof Error ? failure.message : failure });
  });

  it('shows "Failed to read blob" when the data-URL read fails', async () => {
    const platform = { ...fakePlatform(), blobToDataUrl: () => Promise.reject(new Error('Failed to read blob')) };
    expect(await loadPreview(entry('a.gif'), storageOf(new Uint8Array(1)), never, platform)).toEqual({
      kind: 'error',
      message: 'Failed to read blob',
    });
  });

  it('ends in its kind with no picture when the canvas has no 2D context', async () => {
    const platform = { ...fakePlatform(), texturePngDataUrl: () => undefined };
    expect(await loadPreview(entry('a.blp'), storageOf(sampleMedia('Textures/Palette.blp')), never, platform)).toEqual({
      kind: 'blp',
      pictureUrl: undefined,
    });
  });

  describe('after the window went away', () => {
    it.each([
      ['the download', 'a.txt', false],
      ['the data-URL read', 'a.wav', false],
      ['a failing download', 'a.txt', true],
    ])('drops the result of %s', async (_, name, fails) => {
      let cancelled = false;
      const storage = {
        downloadFile: async () => {
          if (name.endsWith('.txt')) cancelled = true;
          if (fails) throw new Error('late failure');
          return new Uint8Array(1);
        },
      };
      const platform = {
        ...fakePlatform(),
        blobToDataUrl: async () => {
          cancelled = true;
          return 'data:audio/wav;base64,AQ==';
        },
      };
      expect(await loadPreview(entry(name), storage, () => cancelled, platform)).toBeUndefined();
    });
  });
});
