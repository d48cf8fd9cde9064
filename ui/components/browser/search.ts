import { treeStats, utf8Decode, workWhileIdle, type FileEntry, type FileTable, type FolderNode } from '../../content/index.ts';
import { childTreePath } from '../shared/treePaths.ts';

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
 * path's stretch of the paths' text, and a match in a file's name is one in its path,
 * which ends with the name.
 */
function matchesWithinPaths(expression: string): boolean {
  // eslint-disable-next-line no-control-regex -- control characters are among what it looks for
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
  /** The files' tree paths, each followed by the separator, as consecutive parts, each path whole in one. */
  parts: string[];
  /** Where each part starts in the paths' text. */
  partStarts: number[];
  /** Where each file's path starts in the paths' text; one more entry, the text's length. */
  pathStarts: Int32Array;
  files: IndexedFiles;
}

const NO_PLACES = new Int32Array(0);

/**
 * The files of the index by line, as places in their folders' tables, so that the index holds
 * no record of its own per file: per folder its first line, its table, how long its path's
 * prefix is (where its files' names start in their paths), and its lines' places when they
 * are not the table's places 0, 1, ... in order.
 */
class IndexedFiles {
  private readonly tables: FileTable[] = [];
  private readonly firstLines: number[] = [];
  private readonly prefixLengths: number[] = [];
  private readonly places = new Map<number, Int32Array>();
  private scratch = NO_PLACES;

  constructor(readonly length: number) {}

  /** Lists a folder's files from `line` on, as `forEachPlace` hands them out; gives the line after them. */
  addFolder(table: FileTable, line: number, prefixLength: number, visit: (place: number) => void): number {
    if (table.size === 0) return line;
    if (this.scratch.length < table.size) this.scratch = new Int32Array(table.size);
    const scratch = this.scratch;
    let count = 0;
    let inOrder = true;
    table.forEachPlace((place) => {
      if (place !== count) inOrder = false;
      scratch[count++] = place;
      visit(place);
    });
    if (!inOrder) this.places.set(this.tables.length, scratch.slice(0, count));
    this.tables.push(table);
    this.firstLines.push(line);
    this.prefixLengths.push(prefixLength);
    return line + count;
  }

  /** The folder of a line. */
  private folderOf(line: number): number {
    return lastAtMost(this.firstLines, line, 0, this.firstLines.length - 1);
  }

  at(line: number): FileEntry {
    const folder = this.folderOf(line);
    const offset = line - this.firstLines[folder];
    return this.tables[folder].entryAt(this.places.get(folder)?.[offset] ?? offset);
  }

  /** Calls `visit` with each line and how long its path's prefix is, in order, while it answers true. */
  forEachLine(visit: (line: number, prefixLength: number) => boolean): void {
    for (let folder = 0; folder < this.tables.length; folder++) {
      const end = folder + 1 < this.tables.length ? this.firstLines[folder + 1] : this.length;
      const prefixLength = this.prefixLengths[folder];
      for (let line = this.firstLines[folder]; line < end; line++) if (!visit(line, prefixLength)) return;
    }
  }
}

const CHUNK_BYTES = 64 * 1024;
const SEPARATOR_CODE = SEPARATOR.charCodeAt(0);
// eslint-disable-next-line no-control-regex -- ASCII is every code below 0x80
const ASCII = /^[\x00-\x7f]*$/;

/**
 * Lines of text, each ending with the separator, kept as a few long parts with each line whole
 * in one of them. ASCII lines are gathered as bytes and spelt out a chunk at a time, so that a
 * name that the tree keeps as bytes is never made a text of its own. The parts are never joined
 * into one text: for a big tree that would leave as much again behind for the collector.
 */
class LineParts {
  readonly parts: string[] = [];
  readonly partStarts: number[] = [];
  private readonly chunk = new Uint8Array(CHUNK_BYTES);
  private used = 0;
  /** The lines' length so far, in UTF-16 units. */
  length = 0;

  private flush(): void {
    if (this.used === 0) return;
    this.partStarts.push(this.length - this.used);
    this.parts.push(utf8Decode(this.chunk.subarray(0, this.used)));
    this.used = 0;
  }

  /** Adds the line of the file at a place of a table below a folder's path part, whose being all ASCII the caller knows. */
  addLine(folderPart: string, asciiFolderPart: boolean, table: FileTable, place: number): void {
    const nameBytes = table.nameByteLength(place);
    const lineBytes = folderPart.length + nameBytes + 1;
    if (!asciiFolderPart || nameBytes < 0 || lineBytes > CHUNK_BYTES) {
      this.flush();
      const line = `${folderPart}${table.nameAt(place)}${SEPARATOR}`;
      this.partStarts.push(this.length);
      this.parts.push(line);
      this.length += line.length;
      return;
    }
    if (this.used + lineBytes > CHUNK_BYTES) this.flush();
    const chunk = this.chunk;
    for (let i = 0; i < folderPart.length; i++) chunk[this.used + i] = folderPart.charCodeAt(i);
    table.copyNameBytes(place, chunk, this.used + folderPart.length);
    chunk[this.used + lineBytes - 1] = SEPARATOR_CODE;
    this.used += lineBytes;
    this.length += lineBytes;
  }

  finish(): void {
    this.flush();
  }
}

/**
 * Writes a tree's paths out folder by folder, so that the work can be spread over moments
 * when the page is idle. The lines are written from each file's folder prefix, name and
 * separator, so that no ASCII path is made as a string of its own on the way.
 */
class IndexBuilder {
  private readonly lines = new LineParts();
  private readonly pathStarts: Int32Array;
  private readonly files: IndexedFiles;
  private line = 0;
  /** The folders whose sub-folders are still to be written, the innermost last. */
  private readonly pending: { prefix: string; children: Iterator<[string, FolderNode]> }[] = [];

  constructor(root: FolderNode) {
    const count = treeStats(root).files;
    this.pathStarts = new Int32Array(count + 1);
    this.files = new IndexedFiles(count);
    this.enter(root, '');
  }

  /** Writes the folder's files and queues its sub-folders. */
  private enter(folder: FolderNode, prefix: string): void {
    const folderPart = prefix === '' ? '' : `${prefix}/`;
    const asciiPart = ASCII.test(folderPart);
    const table = folder.files;
    const lines = this.lines;
    this.line = this.files.addFolder(table, this.line, folderPart.length, (place) => {
      this.pathStarts[this.line] = lines.length;
      lines.addLine(folderPart, asciiPart, table, place);
      this.line++;
    });
    this.pending.push({ prefix, children: folder.children.entries() });
  }

  /** Writes folders until the time `deadline` (of `performance.now`) has come; true once every one is written. */
  advance(deadline = Infinity): boolean {
    while (this.pending.length > 0) {
      if (performance.now() >= deadline) return false;
      const folder = this.pending[this.pending.length - 1];
      const next = folder.children.next();
      if (next.done) this.pending.pop();
      else this.enter(next.value[1], childTreePath(folder.prefix, next.value[0]));
    }
    return true;
  }

  finish(): SearchIndex {
    this.advance();
    this.pathStarts[this.line] = this.lines.length;
    this.lines.finish();
    return { parts: this.lines.parts, partStarts: this.lines.partStarts, pathStarts: this.pathStarts, files: this.files };
  }
}
/**
 * Search over one folder tree. The tree's paths are written out once, ahead of the first
 * search while the page is idle or else at it, and every search reads them again; the
 * tree is not to change meanwhile.
 */
export class TreeSearch {
  private builder: IndexBuilder | null = null;
  private index: SearchIndex | null = null;

  constructor(private readonly root: FolderNode) {}

  /** Starts writing the paths out in short slices between other work; gives the function that stops it. */
  prepareWhileIdle(): () => void {
    return workWhileIdle((deadline) => {
      if (this.index !== null) return true;
      this.builder ??= new IndexBuilder(this.root);
      if (!this.builder.advance(deadline)) return false;
      this.readIndex();
      return true;
    });
  }

  private readIndex(): SearchIndex {
    if (this.index === null) {
      this.index = (this.builder ?? new IndexBuilder(this.root)).finish();
      this.builder = null;
    }
    return this.index;
  }

  /** Files whose name or tree path matches the query, in tree order, at most 200; null for no valid pattern. */
  find(query: string): SearchResult[] | null {
    const pattern = searchPattern(query);
    if (pattern === null) return null;
    this.readIndex();
    const expression = wildcardExpression(query);
    const scanner = matchesWithinPaths(expression) ? pathScanner(expression) : null;
    return scanner !== null ? this.scan(scanner) : this.testEach(pattern);
  }

  /** The path of a line, which lies whole in `part`, from `skip` units past its start. */
  private pathText(line: number, part: number, skip = 0): string {
    const { parts, partStarts, pathStarts } = this.index!;
    const partStart = partStarts[part];
    return parts[part].slice(pathStarts[line] + skip - partStart, pathStarts[line + 1] - SEPARATOR.length - partStart);
  }

  private result(line: number, part: number): SearchResult {
    return { path: this.pathText(line, part), file: this.index!.files.at(line) };
  }

  /** One pass of the pattern over each part of the paths, taking the line of each match. */
  private scan(scanner: RegExp): SearchResult[] {
    const { parts, partStarts, pathStarts, files } = this.index!;
    const results: SearchResult[] = [];
    let line = 0;
    let part = 0;
    while (results.length < searchResultLimit && line < files.length) {
      part = lastAtMost(partStarts, pathStarts[line], part, partStarts.length - 1);
      scanner.lastIndex = pathStarts[line] - partStarts[part];
      const match = scanner.exec(parts[part]);
      if (match === null) {
        if (part + 1 === parts.length) break;
        // On at the first line of the next part.
        line = lastAtMost(pathStarts, partStarts[part + 1], line, pathStarts.length - 2);
        continue;
      }
      // The line whose text (or its end) holds the match's start.
      line = lastAtMost(pathStarts, partStarts[part] + match.index, line, pathStarts.length - 2);
      results.push(this.result(line, part));
      line++;
    }
    return results;
  }

  /** The pattern against each file's name, then its path. */
  private testEach(pattern: RegExp): SearchResult[] {
    const { partStarts, pathStarts, files } = this.index!;
    const results: SearchResult[] = [];
    let part = 0;
    files.forEachLine((line, prefixLength) => {
      while (part + 1 < partStarts.length && partStarts[part + 1] <= pathStarts[line]) part++;
      if (pattern.test(this.pathText(line, part, prefixLength)) || pattern.test(this.pathText(line, part)))
        results.push(this.result(line, part));
      return results.length < searchResultLimit;
    });
    return results;
  }
}

/** The last place from `low` to `high` of an ascending list whose value is at most `value` (`low` when none is). */
function lastAtMost(sorted: ArrayLike<number>, value: number, low: number, high: number): number {
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (sorted[middle] <= value) low = middle;
    else high = middle - 1;
  }
  return low;
}
