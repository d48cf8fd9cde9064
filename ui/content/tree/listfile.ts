// The root listfile "index": lines of a path and a content key joined by "|".
import { hexDigitValue, keyPrefix } from '../bytes/bytes.ts';
import { findCaseless, folderFor, lastPart, makeFileEntry, makeFolder, normalizePath } from './tree.ts';
import type { FolderNode } from './folderNode.ts';
import type { FileEntry } from './fileTable.ts';

export interface ListfileEntry {
  path: string;
  ckeyHex: string;
}

/** A lower-cased key of exactly 32 hex digits. */
function isFullKey(key: string): boolean {
  if (key.length !== 32) return false;
  for (let i = 0; i < 32; i++) if (hexDigitValue(key.charCodeAt(i)) < 0) return false;
  return true;
}

/** Every well-formed line, in order; ":" separates folders like "/". Other lines are skipped silently. */
export function parseIndexListfile(text: string): ListfileEntry[] {
  const entries: ListfileEntry[] = [];
  for (const rawLine of text.split('\n')) {
    const line = rawLine.trim();
    if (line === '') continue;
    const bar = line.indexOf('|');
    const path = (bar < 0 ? line : line.slice(0, bar)).trim();
    if (bar < 0 || path === '') continue;
    const nextBar = line.indexOf('|', bar + 1);
    const ckeyHex = line
      .slice(bar + 1, nextBar < 0 ? line.length : nextBar)
      .trim()
      .toLowerCase();
    if (!isFullKey(ckeyHex)) continue;
    entries.push({ path: normalizePath(path.replaceAll(':', '/')), ckeyHex });
  }
  return entries;
}

const NO_EKEY = new Uint8Array(9);

/** A tree of the listfile's files, size 0, their EKeys found through the encoding map. */
export function buildListfileTree(entries: Iterable<ListfileEntry>, encodingMap: ReadonlyMap<string, string>): FolderNode {
  const root = makeFolder('');
  for (const entry of entries) {
    const path = normalizePath(entry.path);
    if (path === '') continue;
    const ckeyPrefix = keyPrefix(entry.ckeyHex);
    const ekeyHex = keyPrefix(encodingMap.get(ckeyPrefix) ?? ckeyPrefix);
    const name = lastPart(path);
    const ekey = ekeyHex.length < 18 ? NO_EKEY : undefined;
    folderFor(root, path).files.set(name, makeFileEntry(name, 0, ekeyHex, entry.ckeyHex, ekey));
  }
  return root;
}

/** The file named "index" (without case) in the root folder itself. */
export function findIndexFile(root: FolderNode): FileEntry | null {
  const key = findCaseless(root.files, 'index');
  return key === undefined ? null : root.files.get(key)!;
}
