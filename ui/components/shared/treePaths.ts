/** A tree path: folder names and, last, a file name, joined by "/"; the root's is empty. */
export function joinTreePath(names: readonly string[]): string {
  return names.join('/');
}

/** Extends a folder's tree path by one name. */
export function childTreePath(prefix: string, name: string): string {
  return prefix === '' ? name : `${prefix}/${name}`;
}

// A NUL cuts the path short in the file system's calls; other control characters make names
// no one can read or type.
const controlCharacter = /\p{Cc}/u;

/**
 * Whether a tree path may be written below the download folder: no empty, "." or ".." part,
 * no ":" (drive and stream names), splitting at both kinds of separator, and no control character.
 */
export function isSafeTreePath(path: string): boolean {
  if (path === '' || controlCharacter.test(path)) return false;
  return path.split(/[/\\]/).every((part) => part !== '' && part !== '.' && part !== '..' && !part.includes(':'));
}

/** Why `isSafeTreePath` refused a path; control characters are shown escaped. */
export function refusedPathText(path: string): string {
  if (controlCharacter.test(path)) {
    return `Refused to write "${escapeControlCharacters(path)}": the path holds a control character`;
  }
  return `Refused to write "${path}": the path would leave the download folder`;
}

function escapeControlCharacters(path: string): string {
  return path.replace(/\p{Cc}/gu, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`);
}

/** The save path as the host gets it: the chosen folder as the picker gave it, "/", the tree path. */
export function savePath(downloadDir: string, treePath: string): string {
  return `${downloadDir}/${treePath}`;
}
