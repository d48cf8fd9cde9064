// Summaries of the tree for display: byte counts as text, and per-folder totals.
import type { FolderNode } from './folderNode.ts';

export interface TreeStats {
  files: number;
  dirs: number;
  totalSize: number;
}

const KB = 1024;
const MB = 1024 * 1024;
const GB = 1024 * 1024 * 1024;

/** Bytes as "B", "KB", "MB" or "GB" text; the unit is chosen from the count before rounding. */
export function formatSize(bytes: number): string {
  // toFixed rounds the exact quotient (a power-of-two division is exact) with ties upward.
  if (bytes < KB) return `${bytes} B`;
  if (bytes < MB) return `${(bytes / KB).toFixed(1)} KB`;
  if (bytes < GB) return `${(bytes / MB).toFixed(1)} MB`;
  return `${(bytes / GB).toFixed(2)} GB`;
}

/** Files, folders and bytes of a folder and everything below it, counted afresh. */
export function treeStats(folder: FolderNode): TreeStats {
  const stats: TreeStats = { files: 0, dirs: 0, totalSize: 0 };
  const pending: FolderNode[] = [folder];
  while (pending.length > 0) {
    const at = pending.pop()!;
    stats.files += at.files.size;
    stats.dirs += at.children.size;
    stats.totalSize += at.files.totalSize();
    for (const child of at.children.values()) pending.push(child);
  }
  return stats;
}
