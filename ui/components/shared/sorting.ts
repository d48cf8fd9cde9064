import type { FileEntry, FolderNode, TreeStats } from '../../content/index.ts';

export type SortKey = 'name' | 'size';
export type SortDir = 'asc' | 'desc';

/** The user's locale's comparison of texts (V8 compares one-byte texts faster this way than through a collator). */
export const compareText = (a: string, b: string): number => a.localeCompare(b);

export interface FolderRow {
  name: string;
  node: FolderNode;
  stats: TreeStats;
}

/** The sort state after a click on a column: the same column flips, another starts ascending. */
export function nextSort(current: { key: SortKey; dir: SortDir }, key: SortKey): { key: SortKey; dir: SortDir } {
  if (current.key === key) return { key, dir: current.dir === 'asc' ? 'desc' : 'asc' };
  return { key, dir: 'asc' };
}

export function sortMark(column: SortKey, key: SortKey, dir: SortDir): string {
  if (column !== key) return '';
  return dir === 'asc' ? ' ▲' : ' ▼';
}

// Descending swaps the operands instead of reversing, so equal rows keep the tree's order.
function sortRows<T>(rows: T[], key: SortKey, dir: SortDir, nameOf: (row: T) => string, sizeOf: (row: T) => number): T[] {
  const sign = dir === 'asc' ? 1 : -1;
  const compare =
    key === 'name' ? (a: T, b: T) => sign * compareText(nameOf(a), nameOf(b)) : (a: T, b: T) => sign * (sizeOf(a) - sizeOf(b));
  return rows.sort(compare);
}

export function sortFolderRows(rows: FolderRow[], key: SortKey, dir: SortDir): FolderRow[] {
  return sortRows(
    rows,
    key,
    dir,
    (row) => row.name,
    (row) => row.stats.totalSize,
  );
}

export function sortFiles(files: FileEntry[], key: SortKey, dir: SortDir): FileEntry[] {
  return sortRows(
    files,
    key,
    dir,
    (file) => file.name,
    (file) => file.size,
  );
}
