import type { FileEntry, FolderNode } from '../../content/index.ts';
import { childTreePath } from '../shared/treePaths.ts';

export const searchResultLimit = 200;

export interface SearchResult {
  path: string;
  file: FileEntry;
}

/**
 * The query as a case-insensitive pattern found anywhere: "*" and "?" are wildcards and every
 * other character keeps its regular-expression meaning. Null when that is no valid pattern.
 */
export function searchPattern(query: string): RegExp | null {
  try {
    return new RegExp(query.replaceAll('*', '.*').replaceAll('?', '.'), 'i');
  } catch {
    return null;
  }
}

/** Files whose name or tree path matches, depth first, each folder's files before its sub-folders. */
export function searchTree(root: FolderNode, pattern: RegExp): SearchResult[] {
  const results: SearchResult[] = [];
  collect(root, '', pattern, results);
  return results;
}

function collect(folder: FolderNode, prefix: string, pattern: RegExp, results: SearchResult[]): void {
  for (const [name, file] of folder.files) {
    if (results.length >= searchResultLimit) return;
    const path = childTreePath(prefix, name);
    if (pattern.test(name) || pattern.test(path)) results.push({ path, file });
  }
  for (const [name, child] of folder.children) {
    if (results.length >= searchResultLimit) return;
    collect(child, childTreePath(prefix, name), pattern, results);
  }
}
