/** A tree path: folder names and, last, a file name, joined by "/"; the root's is empty. */
export function joinTreePath(names: readonly string[]): string {
  return names.join('/');
}

/** Extends a folder's tree path by one name. */
export function childTreePath(prefix: string, name: string): string {
  return prefix === '' ? name : `${prefix}/${name}`;
}

/**
 * Whether a tree path may be written below the download folder: no empty, "." or ".." part
 * and no ":" (drive and stream names), splitting at both kinds of separator.
 */
export function isSafeTreePath(path: string): boolean {
  if (path === '') return false;
  return path.split(/[/\\]/).every((part) => part !== '' && part !== '.' && part !== '..' && !part.includes(':'));
}

export function refusedPathText(path: string): string {
  return `Refused to write "${path}": the path would leave the download folder`;
}

/** The save path as the host gets it: the chosen folder as the picker gave it, "/", the tree path. */
export function savePath(downloadDir: string, treePath: string): string {
  return `${downloadDir}/${treePath}`;
}
