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

  it.each([
    ['Modern.blp', sampleMedia('Textures/Modern.blp'), 'BLP0/BLP2 not supported'],
    ['Stone.blp', sampleMedia('Textures/Stone.dds'), 'Not a blp image'],
    ['Odd.blp', blp1Header(7), 'Unknown BLP content'],
    ['Crate.dds', sampleMedia('Textures/Crate.blp'), 'Invalid magic number in DDS header'],
    ['Flat.dds', ddsWithoutFourCC(), 'Unsupported format, must contain a FourCC code'],
    ['Legacy.dds', sampleMedia('Textures/Legacy.dds'), 'Unsupported FourCC code: DXT2'],
    ['Crate.mdx', sampleMedia('Textures/Crate.blp'), 'Not a mdx model'],
  ])('shows the decoder\'s refusal of %s', async (name, bytes, message) => {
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
