import { parseMDX, type model } from 'war3-model';
import { errorText, utf8Decode, type CdnStorage, type FileEntry } from '../../content/index.ts';
import { blobToDataUrl, texturePngDataUrl } from './dataUrls.ts';
import { extensionType, fileExtension, type PreviewKind } from '../shared/fileTypes.ts';
import { decodeBlpTexture, decodeDdsTexture, type TexturePixels } from './textureDecode.ts';

/** What the preview window shows once its file has loaded. */
export type PreviewContent =
  | { kind: 'error'; message: string }
  | { kind: 'blp' | 'dds' | 'image'; pictureUrl: string | undefined }
  | { kind: 'mdl' | 'text'; text: string }
  | { kind: 'audio' | 'video'; mediaUrl: string }
  | { kind: 'mdx'; model: model.Model };

/** The web view's pieces a load needs, passed in so the load itself stays testable. */
export interface PreviewPlatform {
  blobToDataUrl(blob: Blob): Promise<string>;
  texturePngDataUrl(texture: TexturePixels): string | undefined;
}

const browserPlatform: PreviewPlatform = { blobToDataUrl, texturePngDataUrl };

/**
 * Fetches and converts one file for the preview window. Gives nothing when the
 * window went away during a wait, so a late result or failure leaves no trace.
 */
export async function loadPreview(
  file: FileEntry,
  storage: Pick<CdnStorage, 'downloadFile'>,
  cancelled: () => boolean,
  platform: PreviewPlatform = browserPlatform,
): Promise<PreviewContent | undefined> {
  const ext = fileExtension(file.name);
  const { preview: kind, mediaType } = extensionType(ext);
  if (kind === undefined) return { kind: 'error', message: `Preview not supported for .${ext}` };
  try {
    const bytes = await storage.downloadFile(file);
    if (cancelled()) return undefined;
    return await convert(bytes, kind, mediaType, cancelled, platform);
  } catch (failure) {
    return cancelled() ? undefined : { kind: 'error', message: errorText(failure) };
  }
}

async function convert(
  bytes: Uint8Array,
  kind: PreviewKind,
  mediaType: string | undefined,
  cancelled: () => boolean,
  platform: PreviewPlatform,
): Promise<PreviewContent | undefined> {
  switch (kind) {
    case 'blp':
      return { kind, pictureUrl: platform.texturePngDataUrl(decodeBlpTexture(bytes.slice().buffer)) };
    case 'dds': {
      const texture = decodeDdsTexture(bytes.slice().buffer);
      if (!texture) return { kind: 'error', message: 'No mipmap in DDS' };
      return { kind, pictureUrl: platform.texturePngDataUrl(texture) };
    }
    case 'mdl':
    case 'text':
      return { kind, text: utf8Decode(bytes) };
    case 'mdx':
      return { kind, model: parseMDX(bytes.slice().buffer) };
    default: {
      const url = await platform.blobToDataUrl(new Blob([bytes.slice()], { type: mediaType }));
      if (cancelled()) return undefined;
      return kind === 'image' ? { kind, pictureUrl: url } : { kind, mediaUrl: url };
    }
  }
}
