import { errorText, invoke, type CdnStorage, type FileEntry, type FileLocation, type FolderNode } from '../../content/index.ts';
import { compareText } from '../shared/sorting.ts';
import { childTreePath, isSafeTreePath, refusedPathText, savePath } from '../shared/treePaths.ts';

export const noDownloadFolderText = 'Please select a download folder first';
const folderDownloadWorkers = 8;

export interface DownloadStatus {
  phase: 'downloading' | 'done';
  text: string;
}

interface DownloadItem {
  path: string;
  file: FileEntry;
}

// The host fetches, decodes and writes; its answer (the byte count) is not needed here.
async function saveLocation(location: FileLocation, target: string): Promise<void> {
  await invoke('download_and_save', { urls: location.urls, offset: location.offset, size: location.size, savePath: target });
}

/** One file to its tree path below the download folder; rejects with the failure to report. */
export async function downloadSingleFile(storage: CdnStorage, downloadDir: string, file: FileEntry, treePath: string): Promise<void> {
  if (!isSafeTreePath(treePath)) throw new Error(refusedPathText(treePath));
  await storage.ensureArchiveIndex();
  const location = storage.resolveFileLocation(file);
  if (!location) throw new Error(`Cannot resolve location for "${file.name}"`);
  await saveLocation(location, savePath(downloadDir, treePath));
}

function collectItems(storage: CdnStorage, folder: FolderNode, prefix: string, items: DownloadItem[]): void {
  for (const [name, file] of folder.files) {
    if (storage.resolveFileLocation(file)) items.push({ path: childTreePath(prefix, name), file });
  }
  for (const [name, child] of folder.children) collectItems(storage, child, childTreePath(prefix, name), items);
}

// Members of one archive follow each other by offset; the location is asked for again at each
// comparison rather than kept, as everywhere in a folder download.
function sortByPlacement(storage: CdnStorage, items: DownloadItem[]): void {
  items.sort((a, b) => {
    const la = storage.resolveFileLocation(a.file);
    const lb = storage.resolveFileLocation(b.file);
    return compareText(la?.urls[0] ?? '', lb?.urls[0] ?? '') || (la?.offset ?? 0) - (lb?.offset ?? 0);
  });
}

function failureLine(item: DownloadItem, text: string, location: FileLocation | null): string {
  const where = location
    ? `urls=${location.urls.join(', ')}, off=${location.offset}, sz=${location.size}`
    : 'urls=none, off=?, sz=?';
  return `[${item.path}] ${text} (ekey=${item.file.ekeyHex}, ${where})`;
}

export interface FolderDownloadReport {
  /** The download runs; the label counts finished files and failures. */
  progress(label: string): void;
  /** Every worker has stopped; the text sums the run up. */
  done(text: string): void;
}

/**
 * A folder and everything below it, written at full tree paths. Eight host calls at most are in
 * flight; a failed file is counted, logged and never stops the others.
 */
export async function downloadFolderFiles(
  storage: CdnStorage,
  downloadDir: string,
  folderName: string,
  folder: FolderNode,
  parentPath: string,
  report: FolderDownloadReport,
): Promise<void> {
  await storage.ensureArchiveIndex();
  const items: DownloadItem[] = [];
  collectItems(storage, folder, childTreePath(parentPath, folderName), items);
  sortByPlacement(storage, items);

  const total = items.length;
  let finished = 0;
  let failures = 0;
  let next = 0;
  const failureLines: string[] = [];
  report.progress(`${folderName} (0/${total})`);

  const fail = (item: DownloadItem, text: string) => {
    failures++;
    const location = storage.resolveFileLocation(item.file);
    failureLines.push(failureLine(item, text, location));
    console.error(`Download failed: ${item.path}`, { error: text, ekey: item.file.ekeyHex, loc: location ?? undefined });
  };

  const worker = async () => {
    while (next < total) {
      const item = items[next++];
      const location = storage.resolveFileLocation(item.file);
      try {
        if (!location) throw new Error('no location resolved');
        if (!isSafeTreePath(item.path)) throw new Error(refusedPathText(item.path));
        await saveLocation(location, savePath(downloadDir, item.path));
      } catch (failure) {
        fail(item, errorText(failure));
      }
      finished++;
      report.progress(`${folderName} (${finished}/${total}${failures > 0 ? `, ${failures} err` : ''})`);
    }
  };
  await Promise.all(Array.from({ length: Math.min(folderDownloadWorkers, total) }, worker));

  const ok = total - failures;
  report.done(failures > 0 ? `Downloaded ${ok}/${total} files (${failures} errors)` : `Downloaded ${total} files`);
  if (failures > 0) {
    console.warn(`Download summary: ${ok}/${total} ok, ${failures} errors:\n${failureLines.join('\n')}`);
    alert(`Downloaded ${ok}/${total} files (${failures} errors).\nCheck DevTools console (F12) for details.`);
  }
}
