import { fileExtension } from '../preview/previewFiles.ts';

const iconGroups: ReadonlyArray<readonly [string, readonly string[]]> = [
  ['🎮', ['mdx', 'mdl', 'm2', 'wmo']],
  ['🖼️', ['blp', 'png', 'jpg', 'tga', 'dds', 'bmp']],
  ['🔊', ['mp3', 'ogg', 'wav', 'flac']],
  ['🎬', ['avi', 'mp4', 'webm']],
  ['📝', ['txt', 'json', 'xml', 'ini', 'cfg', 'js', 'html', 'license']],
  ['🗺️', ['w3x', 'w3m']],
  ['📊', ['slk']],
  ['💻', ['j', 'lua']],
  ['🔤', ['ttf', 'otf']],
];

const iconByExtension = new Map(iconGroups.flatMap(([icon, extensions]) => extensions.map((ext) => [ext, icon] as const)));

export const defaultFileIcon = '📄';

export function fileIcon(name: string): string {
  return iconByExtension.get(fileExtension(name)) ?? defaultFileIcon;
}

const audioTypes = new Map([
  ['wav', 'audio/wav'],
  ['ogg', 'audio/ogg'],
  ['flac', 'audio/flac'],
]);

export function isPlayable(name: string): boolean {
  return audioTypes.has(fileExtension(name));
}

/** Media type for playback; anything not wav or ogg is played as flac. */
export function audioMediaType(name: string): string {
  return audioTypes.get(fileExtension(name)) ?? 'audio/flac';
}
