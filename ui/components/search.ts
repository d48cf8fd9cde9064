import type { FileEntry, FolderNode } from '../content/index.ts';
import { childTreePath } from './treePaths.ts';

export const searchResultLimit = 200;

export interface SearchResult {
  path: string;
  file: FileEntry;
}

/** The query as regular-expression text: "*" and "?" are wildcards, every other character keeps its meaning. */
function wildcardExpression(query: string): string {
  return query.replaceAll('*', '.*').replaceAll('?', '.');
}

/**
 * The query as a case-insensitive pattern found anywhere: "*" and "?" are wildcards and every
 * other character keeps its regular-expression meaning. Null when that is no valid pattern.
 */
export function searchPattern(query: string): RegExp | null {
  try {
    return new RegExp(wildcardExpression(query), 'i');
  } catch {
    return null;
  }
}

// Paths are joined by this character, which "." does not match.
const SEPARATOR = '\n';

/**
 * True when the expression can match neither the separator nor anything that depends on
 * the text around a match: no escapes, anchors or negated classes (lookarounds cannot be
 * written, as every "?" became "."), and no control characters, so a class range cannot
 * reach the separator. Such a pattern matches a path exactly when it matches within that
 * path's stretch of the joined text, and a match in a file's name is one in its path,
 * which ends with the name.
 */
function matchesWithinPaths(expression: string): boolean {
  return !/[\\^$\x00-\x1f]/.test(expression);
}

/**
 * The scanner for an expression that matches within paths. Leading ".*" only moves where a
 * match starts, not whether a path has one; without it the scan needs no backtracking at
 * every position. Null when what is left is no valid pattern.
 */
function pathScanner(expression: string): RegExp | null {
  let start = 0;
  while (expression.startsWith('.*', start)) start += 2;
  try {
    return new RegExp(expression.slice(start), 'gi');
  } catch {
    return null;
  }
}

/** Every file of a tree in search order: depth first, each folder's files before its sub-folders. */
interface SearchIndex {
  /** The files' tree paths joined by the separator. */
  text: string;
  /** Where each file's path starts in `text`; one more entry, one past the end. */
  pathStarts: Int32Array;
  /** Where each file's name starts in `text`. */
  nameStarts: Int32Array;
  files: FileEntry[];
}

function buildIndex(root: FolderNode): SearchIndex {
  const paths: string[] = [];
  const nameStarts: number[] = [];
  const pathStarts: number[] = [];
  const files: FileEntry[] = [];
  let at = 0;
  const walk = (folder: FolderNode, prefix: string) => {
    const nameOffset = prefix === '' ? 0 : prefix.length + 1;
    for (const [name, file] of folder.files) {
      const path = childTreePath(prefix, name);
      paths.push(path);
      pathStarts.push(at);
      nameStarts.push(at + nameOffset);
      files.push(file);
      at += path.length + SEPARATOR.length;
    }
    for (const [name, child] of folder.children) walk(child, childTreePath(prefix, name));
  };
  walk(root, '');
  pathStarts.push(at);
  return { text: paths.join(SEPARATOR), pathStarts: Int32Array.from(pathStarts), nameStarts: Int32Array.from(nameStarts), files };
}

/**
 * Search over one folder tree. The tree's paths are written out once, at the first search,
 * and every later search reads them again; the tree is not to change meanwhile.
 */
export class TreeSearch {
  private index: SearchIndex | null = null;

  constructor(private readonly root: FolderNode) {}

  /** Files whose name or tree path matches the query, in tree order, at most 200; null for no valid pattern. */
  find(query: string): SearchResult[] | null {
    const pattern = searchPattern(query);
    if (pattern === null) return null;
    this.index ??= buildIndex(this.root);
    const expression = wildcardExpression(query);
    const scanner = matchesWithinPaths(expression) ? pathScanner(expression) : null;
    return scanner !== null ? this.scan(scanner) : this.testEach(pattern);
  }

  private result(line: number): SearchResult {
    const { text, pathStarts, files } = this.index!;
    return { path: text.slice(pathStarts[line], pathStarts[line + 1] - SEPARATOR.length), file: files[line] };
  }

  /** One pass of the pattern over the joined paths, taking the line of each match. */
  private scan(scanner: RegExp): SearchResult[] {
    const { text, pathStarts, files } = this.index!;
    const results: SearchResult[] = [];
    let line = 0;
    while (results.length < searchResultLimit && line < files.length) {
      scanner.lastIndex = pathStarts[line];
      const match = scanner.exec(text);
      if (match === null) break;
      line = lineAt(pathStarts, match.index, line);
      results.push(this.result(line));
      line++;
    }
    return results;
  }

  /** The pattern against each file's name, then its path. */
  private testEach(pattern: RegExp): SearchResult[] {
    const { text, pathStarts, nameStarts, files } = this.index!;
    const results: SearchResult[] = [];
    for (let line = 0; line < files.length && results.length < searchResultLimit; line++) {
      const end = pathStarts[line + 1] - SEPARATOR.length;
      if (pattern.test(text.slice(nameStarts[line], end)) || pattern.test(text.slice(pathStarts[line], end))) {
        results.push(this.result(line));
      }
    }
    return results;
  }
}

/** The line, from `from` on, whose text (or its end) holds position `at`. */
function lineAt(pathStarts: Int32Array, at: number, from: number): number {
  let low = from;
  let high = pathStarts.length - 2;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (pathStarts[middle] <= at) low = middle;
    else high = middle - 1;
  }
  return low;
}
