// Which files the preview window can show, decided by the file name alone.

export const previewableExtensions: readonly string[] = [
  'blp', 'mdx', 'mdl', 'dds', 'wav', 'ogg', 'flac', 'txt', 'slk', 'json',
  'ini', 'js', 'html', 'license', 'jpg', 'jpeg', 'gif', 'png', 'avi',
];

/** Blob types of the extensions shown from a data URL; the content is never examined. */
export const blobTypes: Readonly<Record<string, string>> = {
  gif: 'image/gif',
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  wav: 'audio/wav',
  ogg: 'audio/ogg',
  flac: 'audio/flac',
  avi: 'video/x-msvideo',
};

/** Text after the last "." lower-cased; a name without "." is its own extension. */
export function fileExtension(name: string): string {
  return name.slice(name.lastIndexOf('.') + 1).toLowerCase();
}

export function isPreviewable(name: string): boolean {
  return previewableExtensions.includes(fileExtension(name));
}
