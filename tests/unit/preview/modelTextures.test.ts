import { readdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { buildTree, type FileEntry } from '../../../ui/content/index.ts';
import { loadModelTextures, type TextureSink } from '../../../ui/components/preview/modelTextures.ts';
import { installImageData, sampleMedia } from './sampleMedia.ts';
import { modelTexturePaths } from '../../../tools/sample-cdn/media/sampleModel.ts';

beforeAll(installImageData);
afterEach(() => vi.restoreAllMocks());
beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

// The sample media as a tree; each entry's EKey is its index in `paths`.
const paths = (
  readdirSync(fileURLToPath(new URL('../../../tools/sample-cdn/media/', import.meta.url)), {
    recursive: true,
    withFileTypes: true,
  }) as import('node:fs').Dirent[]
)
  .filter((d) => d.isFile())
  .map((d) => `${d.parentPath ?? d.path}/${d.name}`.split('/media/')[1]);
const root = buildTree(paths.map((path, i) => ({ path, size: 1, ekeyHex: i.toString(16).padStart(18, '0'), ckeyHex: '' })));
const mediaStorage = { downloadFile: async (file: FileEntry) => sampleMedia(paths[parseInt(file.ekeyHex, 16)]) };

function recordingSink() {
  const calls: Array<[string, number, number]> = [];
  const sink: TextureSink = { setTextureImageData: (path, [image]) => calls.push([path, image.width, image.height]) };
  return { sink, calls };
}

const textures = (...images: string[]) => images.map((Image) => ({ Image }));

describe('loadModelTextures', () => {
  it("finds the sample model's textures by path, name, substitution and portrait, and marks the rest", async () => {
    const { sink, calls } = recordingSink();
    const source = {
      fileName: 'Totem.mdx',
      textures: [...textures(...modelTexturePaths), { Image: '' }, undefined],
      root,
      storage: mediaStorage,
    };
    expect(await loadModelTextures(source, sink, () => false)).toEqual([
      { path: 'Textures\\Crate.blp', status: 'ok', detail: 'Crate.blp 64×64' },
      { path: 'Doodads\\Ruins\\Palette.blp', status: 'ok', detail: 'Palette.blp 64×64' },
      { path: 'Textures\\Stone.tga', status: 'ok', detail: 'Stone.dds 64×64' },
      { path: 'Units\\Hero\\Hero.blp', status: 'ok', detail: 'Hero_Portrait.blp 64×64' },
      { path: 'Textures\\Banner.tga', status: 'wrong_ext', detail: 'Found: Banner.tga, extension .tga (need .blp/.dds)' },
      { path: 'Textures\\Missing.blp', status: 'not_found', detail: 'File not found in CASC tree' },
    ]);
    // Found textures go to the renderer decoded, the others as the white 1×1 placeholder.
    expect(calls).toEqual([
      ['Textures\\Crate.blp', 64, 64],
      ['Doodads\\Ruins\\Palette.blp', 64, 64],
      ['Textures\\Stone.tga', 64, 64],
      ['Units\\Hero\\Hero.blp', 64, 64],
      ['Textures\\Banner.tga', 1, 1],
      ['Textures\\Missing.blp', 1, 1],
    ]);
    expect(console.log).toHaveBeenCalledWith('[MDX Textures] Model "Totem.mdx" requires 8 texture(s):', modelTexturePaths);
    expect(console.warn).toHaveBeenCalledWith(
      '[MDX Textures] WRONG EXT: "Textures\\Banner.tga" → resolved to "Banner.tga" (ext .tga, need .blp/.dds)',
    );
  });

  it.each([
    ['no texture records', []],
    ['only empty paths', [{ Image: '' }, { Image: '' }]],
  ])('lists nothing and fetches nothing for a model with %s', async (_, records) => {
    const downloadFile = vi.fn();
    const { sink, calls } = recordingSink();
    expect(await loadModelTextures({ fileName: 'm', textures: records, root, storage: { downloadFile } }, sink, () => false)).toEqual([]);
    expect([downloadFile.mock.calls.length, calls.length]).toEqual([0, 0]);
  });

  it('hands the renderer white for a placeholder', async () => {
    const images: ImageData[] = [];
    await loadModelTextures(
      { fileName: 'm', textures: textures('Nowhere.blp'), root, storage: mediaStorage },
      { setTextureImageData: (_, [image]) => images.push(image) },
      () => false,
    );
    expect(Array.from(images[0].data)).toEqual([255, 255, 255, 255]);
  });

  it.each([
    ['a download failure as text', async () => Promise.reject('HTTP 503'), 'download_fail', 'Crate.blp: HTTP 503'],
    ['a download failure as error', async () => Promise.reject(new Error('gone')), 'download_fail', 'Crate.blp: gone'],
    ['bytes that do not decode', async () => new Uint8Array(8), 'decode_fail', 'Crate.blp — decode failed'],
  ])('lists %s and goes on with the next texture', async (_, downloadFile, status, detail) => {
    const { sink, calls } = recordingSink();
    let first = true;
    const storage = { downloadFile: (file: FileEntry) => (first ? ((first = false), downloadFile()) : mediaStorage.downloadFile(file)) };
    const statuses = await loadModelTextures(
      { fileName: 'm', textures: textures('Textures/Crate.blp', 'Textures/Crate.blp'), root, storage },
      sink,
      () => false,
    );
    // The same path twice is looked up and listed twice; the renderer keeps the second.
    expect(statuses).toEqual([
      { path: 'Textures/Crate.blp', status, detail },
      { path: 'Textures/Crate.blp', status: 'ok', detail: 'Crate.blp 64×64' },
    ]);
    expect(calls.map(([, w]) => w)).toEqual([1, 64]);
  });

  it('counts a DDS texture whose header claims more mipmaps than it has as loaded', async () => {
    // Stone.dds: 64 × 64 pixels, 7 levels by its size, the first alone in the file.
    const bytes = sampleMedia('Textures/Stone.dds');
    const view = new DataView(bytes.buffer);
    view.setUint32(8, view.getUint32(8, true) | 0x20000, true);
    view.setUint32(28, 12, true);
    const { sink, calls } = recordingSink();
    const source = { fileName: 'm', textures: textures('Textures/Stone.dds'), root, storage: { downloadFile: async () => bytes } };
    expect(await loadModelTextures(source, sink, () => false)).toEqual([
      { path: 'Textures/Stone.dds', status: 'ok', detail: 'Stone.dds 64×64' },
    ]);
    expect(calls).toEqual([['Textures/Stone.dds', 64, 64]]);
  });

  it('fetches strictly one texture after another', async () => {
    let running = 0;
    let most = 0;
    const storage = {
      downloadFile: async (file: FileEntry) => {
        most = Math.max(most, ++running);
        await new Promise((resolve) => setTimeout(resolve, 1));
        running--;
        return mediaStorage.downloadFile(file);
      },
    };
    await loadModelTextures({ fileName: 'm', textures: textures(...modelTexturePaths), root, storage }, recordingSink().sink, () => false);
    expect(most).toBe(1);
  });

  it.each([
    ['succeeds', async (file: FileEntry) => mediaStorage.downloadFile(file)],
    ['fails', async () => Promise.reject(new Error('late'))],
  ])('gives nothing and touches nothing more when the window closes while a download %s', async (_, finish) => {
    let cancelled = false;
    const downloadFile = vi.fn(async (file: FileEntry) => {
      cancelled = true;
      return finish(file);
    });
    const { sink, calls } = recordingSink();
    const source = { fileName: 'm', textures: textures(...modelTexturePaths), root, storage: { downloadFile } };
    expect(await loadModelTextures(source, sink, () => cancelled)).toBeUndefined();
    expect(downloadFile).toHaveBeenCalledTimes(1);
    expect(calls).toEqual([]);
    expect(console.warn).not.toHaveBeenCalled();
  });
});
