// What the page knows of a file from its name alone: the icon of its row, how the preview
// window shows it, and the media type its bytes are handed to the web view as.

/** How the preview window shows a file; files without one are not previewable. */
export type PreviewKind = 'blp' | 'dds' | 'image' | 'mdl' | 'text' | 'audio' | 'video' | 'mdx';

export interface FileType {
  /** The row's icon; files without one show the default icon. */
  icon?: string;
  preview?: PreviewKind;
  /** Blob type of the bytes shown from a data URL or played; the content is never examined. */
  mediaType?: string;
}

const model = '🎮';
const picture = '🖼️';
const sound = '🔊';
const video = '🎬';
const text = '📝';

const fileTypes = new Map<string, FileType>(
  Object.entries({
    mdx: { icon: model, preview: 'mdx' },
    mdl: { icon: model, preview: 'mdl' },
    m2: { icon: model },
    wmo: { icon: model },
    blp: { icon: picture, preview: 'blp' },
    dds: { icon: picture, preview: 'dds' },
    png: { icon: picture, preview: 'image', mediaType: 'image/png' },
    jpg: { icon: picture, preview: 'image', mediaType: 'image/jpeg' },
    jpeg: { preview: 'image', mediaType: 'image/jpeg' },
    gif: { preview: 'image', mediaType: 'image/gif' },
    tga: { icon: picture },
    bmp: { icon: picture },
    wav: { icon: sound, preview: 'audio', mediaType: 'audio/wav' },
    ogg: { icon: sound, preview: 'audio', mediaType: 'audio/ogg' },
    flac: { icon: sound, preview: 'audio', mediaType: 'audio/flac' },
    mp3: { icon: sound },
    avi: { icon: video, preview: 'video', mediaType: 'video/x-msvideo' },
    mp4: { icon: video },
    webm: { icon: video },
    txt: { icon: text, preview: 'text' },
    json: { icon: text, preview: 'text' },
    ini: { icon: text, preview: 'text' },
    js: { icon: text, preview: 'text' },
    html: { icon: text, preview: 'text' },
    license: { icon: text, preview: 'text' },
    xml: { icon: text },
    cfg: { icon: text },
    slk: { icon: '📊', preview: 'text' },
    w3x: { icon: '🗺️' },
    w3m: { icon: '🗺️' },
    j: { icon: '💻' },
    lua: { icon: '💻' },
    ttf: { icon: '🔤' },
    otf: { icon: '🔤' },
  } satisfies Record<string, FileType>),
);

const unknownType: FileType = {};

/** Text after the last "." lower-cased; a name without "." is its own extension. */
export function fileExtension(name: string): string {
  return name.slice(name.lastIndexOf('.') + 1).toLowerCase();
}

export function extensionType(ext: string): FileType {
  return fileTypes.get(ext) ?? unknownType;
}

export function fileType(name: string): FileType {
  return extensionType(fileExtension(name));
}

export function isPreviewable(name: string): boolean {
  return fileType(name).preview !== undefined;
}

export function isPlayable(name: string): boolean {
  return fileType(name).preview === 'audio';
}

/** Media type for playback; anything not wav or ogg is played as flac. */
export function audioMediaType(name: string): string {
  const type = fileType(name);
  return (type.preview === 'audio' && type.mediaType) || 'audio/flac';
}
