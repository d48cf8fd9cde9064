import { formatSize, type TreeStats } from '../../content/index.ts';

const localeNumbers = new Intl.NumberFormat();

/** A whole number with the digit grouping of the user's locale. */
export function formatCount(count: number): string {
  return localeNumbers.format(count);
}

/** A folder's statistics as the listing shows them: its file count and total size. */
export function formatStats(stats: TreeStats): string {
  return `${formatCount(stats.files)} files, ${formatFileSize(stats.totalSize)}`;
}

/** A file's size as the listing shows it; files only the listfile knows have none. */
export function formatFileSize(size: number): string {
  return size > 0 ? formatSize(size) : '—';
}
