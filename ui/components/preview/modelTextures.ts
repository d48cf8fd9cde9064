import { errorText, resolveTexturePath, type CdnStorage, type FolderNode } from '../../content/index.ts';
import { fileExtension } from '../shared/fileTypes.ts';
import { bytesToImageData } from './textureDecode.ts';

export type TextureStatusKind = 'ok' | 'not_found' | 'wrong_ext' | 'download_fail' | 'decode_fail';

export interface TextureStatus {
  path: string;
  status: TextureStatusKind;
  detail: string;
}

/** Where decoded textures go: the model renderer. */
export interface TextureSink {
  setTextureImageData(path: string, images: ImageData[]): void;
}

export interface ModelTextureSource {
  fileName: string;
  textures: ReadonlyArray<{ Image?: string } | undefined>;
  root: FolderNode;
  storage: Pick<CdnStorage, 'downloadFile'>;
}

const log = '[MDX Textures]';

function whitePlaceholder(): ImageData {
  return new ImageData(new Uint8ClampedArray([255, 255, 255, 255]), 1, 1);
}

/**
 * Looks up, fetches and decodes a model's textures strictly one after another.
 * Every texture that does not end as a decoded image is drawn white. Gives
 * nothing when cancelled during a download.
 */
export async function loadModelTextures(
  { fileName, textures, root, storage }: ModelTextureSource,
  sink: TextureSink,
  cancelled: () => boolean,
): Promise<TextureStatus[] | undefined> {
  const paths = textures.map((texture) => texture?.Image ?? '');
  console.log(
    `${log} Model "${fileName}" requires ${textures.length} texture(s):`,
    paths.filter((path) => path),
  );

  const statuses: TextureStatus[] = [];
  const fail = (path: string, status: TextureStatusKind, detail: string) => {
    statuses.push({ path, status, detail });
    sink.setTextureImageData(path, [whitePlaceholder()]);
  };

  for (const path of paths) {
    if (!path || cancelled()) continue;
    const entry = resolveTexturePath(root, path);
    if (!entry) {
      console.warn(`${log} NOT FOUND: "${path}" (neither by path, nor by name, nor grunt.dds/grunt.blp)`);
      fail(path, 'not_found', 'File not found in CASC tree');
      continue;
    }
    const ext = fileExtension(entry.name);
    if (ext !== 'blp' && ext !== 'dds') {
      console.warn(`${log} WRONG EXT: "${path}" → resolved to "${entry.name}" (ext .${ext}, need .blp/.dds)`);
      fail(path, 'wrong_ext', `Found: ${entry.name}, extension .${ext} (need .blp/.dds)`);
      continue;
    }
    try {
      const bytes = await storage.downloadFile(entry);
      if (cancelled()) return undefined;
      const image = bytesToImageData(bytes, ext);
      if (image) {
        sink.setTextureImageData(path, [image]);
        console.log(`${log} OK: "${path}" → ${entry.name} ${image.width}×${image.height}`);
        statuses.push({ path, status: 'ok', detail: `${entry.name} ${image.width}×${image.height}` });
      } else {
        console.warn(`${log} DECODE FAIL: "${path}" → ${entry.name} (bytesToImageData returned null)`);
        fail(path, 'decode_fail', `${entry.name} — decode failed`);
      }
    } catch (failure) {
      if (cancelled()) return undefined;
      console.warn(`${log} DOWNLOAD FAIL: "${path}" → ${entry.name}`, failure);
      fail(path, 'download_fail', `${entry.name}: ${errorText(failure)}`);
    }
  }
  return cancelled() ? undefined : statuses;
}
