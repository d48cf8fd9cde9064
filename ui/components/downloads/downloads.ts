import {
  downloadAndSave,
  downloadAndSaveAll,
  errorText,
  sendInParts,
  type CdnStorage,
  type FileEntry,
  type FileLocation,
  type FolderNode,
  type SaveRequest,
} from '../../content/index.ts';
import { compareText } from '../shared/sorting.ts';
import { childTreePath, isSafeTreePath, refusedPathText, savePath } from '../shared/treePaths.ts';

export const noDownloadFolderText = 'Please select a download folder first';
const folderDownloadWorkers = 8;
// Files per bridge request: the host keeps eight of them in flight, and a folder of hundreds of
// thousands of files never becomes one huge request.
const folderDownloadChunk = 2048;

export interface DownloadStatus {
  phase: 'downloading' | 'done';
  text: string;
}

/** The members of the session that downloads use. */
export type DownloadSession = Pick<CdnStorage, 'ensureArchiveIndex' | 'resolveFileLocation'>;

// The location is resolved once, when the item is collected: resolving a loose file writes a
// console line, and the session's answer does not change once the archive indexes are loaded.
// Its path is spelt out only when its request is built: a folder of many files shows its
// banner sooner.
interface DownloadItem {
  folderPath: string;
  name: string;
  file: FileEntry;
  location: FileLocation;
}

const itemPath = (item: DownloadItem) => childTreePath(item.folderPath, item.name);

/** One file to its tree path below the download folder; rejects with the failure to report. */
export async function downloadSingleFile(storage: DownloadSession, downloadDir: string, file: FileEntry, treePath: string): Promise<void> {
  if (!isSafeTreePath(treePath)) throw new Error(refusedPathText(treePath));
  await storage.ensureArchiveIndex();
  const location = storage.resolveFileLocation(file);
  if (!location) throw new Error(`Cannot resolve location for "${file.name}"`);
  // The host fetches, decodes and writes; its answer (the byte count) is not needed here.
  await downloadAndSave(location, savePath(downloadDir, treePath));
}

/** Console lines held back in their order, to be written later. */
class HeldLines {
  private readonly lines: Array<{ method: 'warn' | 'error'; args: unknown[] }> = [];
  readonly warn = (...args: unknown[]) => void this.lines.push({ method: 'warn', args });
  readonly error = (...args: unknown[]) => void this.lines.push({ method: 'error', args });

  write(): void {
    for (const { method, args } of this.lines) console[method](...args);
  }
}

/** Resolves once the page has had a frame to paint in (or soon, where it gets no frames). */
function afterNextPaint(): Promise<void> {
  return new Promise((resolve) => {
    if (typeof requestAnimationFrame !== 'function') return void setTimeout(resolve, 0);
    const fallback = setTimeout(resolve, 100);
    requestAnimationFrame(() =>
      setTimeout(() => {
        clearTimeout(fallback);
        resolve();
      }, 0),
    );
  });
}

/** Each folder's files, then its sub-folders', depth first; a stack of its own, as folders may nest deeper than calls can. */
function collectItems(storage: DownloadSession, top: FolderNode, topPrefix: string, items: DownloadItem[], log: HeldLines): void {
  const pending: { prefix: string; children: Iterator<[string, FolderNode]> }[] = [];
  const enter = (folder: FolderNode, prefix: string) => {
    folder.files.forEach((file, name) => {
      const location = storage.resolveFileLocation(file, log);
      if (location) items.push({ folderPath: prefix, name, file, location });
    });
    pending.push({ prefix, children: folder.children[Symbol.iterator]() });
  };
  enter(top, topPrefix);
  while (pending.length > 0) {
    const folder = pending[pending.length - 1];
    const next = folder.children.next();
    if (next.done === true) pending.pop();
    else enter(next.value[1], childTreePath(folder.prefix, next.value[0]));
  }
}

// Stable, by first URL in the locale's order, then by offset: members of one archive follow
// each other by offset. A folder holds few distinct URLs beside many files, so the URLs are
// put in order once; a counting pass by URL rank keeps equal ranks in order, and only the
// files of one URL are then sorted by offset.
function sortByPlacement(items: DownloadItem[]): void {
  const firstUrls = items.map((item) => item.location.urls[0] ?? '');
  const urls = [...new Set(firstUrls)].sort(compareText);
  const rank = new Map<string, number>();
  urls.forEach((url, i) => rank.set(url, i > 0 && compareText(urls[i - 1], url) === 0 ? rank.get(urls[i - 1])! : i));
  const ranks = new Int32Array(items.length);
  const runStarts = new Int32Array(urls.length + 1);
  firstUrls.forEach((url, i) => {
    ranks[i] = rank.get(url)!;
    runStarts[ranks[i] + 1]++;
  });
  for (let r = 0; r < urls.length; r++) runStarts[r + 1] += runStarts[r];
  const next = runStarts.slice(0, urls.length);
  const original = items.slice();
  original.forEach((item, i) => (items[next[ranks[i]]++] = item));
  for (let r = 0; r < urls.length; r++) if (runStarts[r + 1] - runStarts[r] > 1) sortRunByOffset(items, runStarts[r], runStarts[r + 1]);
}

// Offsets are below 2^32, so offset * 2^21 + place is an exact number for a run of up to 2^21
// items: one sort of those numbers, without a comparison callback, orders the run by offset and
// keeps equal offsets in their order.
const RUN_PLACES = 2 ** 21;

function sortRunByOffset(items: DownloadItem[], start: number, end: number): void {
  const run = items.slice(start, end);
  if (run.length > RUN_PLACES) {
    run.sort((a, b) => a.location.offset - b.location.offset);
    for (let i = 0; i < run.length; i++) items[start + i] = run[i];
    return;
  }
  const keys = new Float64Array(run.length);
  for (let i = 0; i < run.length; i++) keys[i] = run[i].location.offset * RUN_PLACES + i;
  keys.sort();
  for (let i = 0; i < run.length; i++) items[start + i] = run[keys[i] % RUN_PLACES];
}

function failureLine(item: DownloadItem, text: string): string {
  const { urls, offset, size } = item.location;
  return `[${itemPath(item)}] ${text} (ekey=${item.file.ekeyHex}, urls=${urls.join(', ')}, off=${offset}, sz=${size})`;
}

export interface FolderDownloadReport {
  /** The download runs; the label counts finished files and failures. */
  progress(label: string): void;
  /** Every worker has stopped; the text sums the run up. */
  done(text: string): void;
}

/**
 * A folder and everything below it, written at full tree paths. Eight host calls at most are in
 * flight, started in the sorted order; a failed file is counted, logged and never stops the others.
 */
export async function downloadFolderFiles(
  storage: DownloadSession,
  downloadDir: string,
  folderName: string,
  folder: FolderNode,
  parentPath: string,
  report: FolderDownloadReport,
): Promise<void> {
  await storage.ensureArchiveIndex();
  const items: DownloadItem[] = [];
  const resolveLines = new HeldLines();
  collectItems(storage, folder, childTreePath(parentPath, folderName), items, resolveLines);
  sortByPlacement(items);

  const total = items.length;
  let finished = 0;
  let failures = 0;
  const failureLines: string[] = [];
  report.progress(`${folderName} (0/${total})`);
  // The banner is painted first: thousands of loose files write as many lines, which takes the
  // console long, and a request of thousands of files takes a while to build. The lines are
  // written, in order, before any file is fetched.
  await afterNextPaint();
  resolveLines.write();

  const fail = (item: DownloadItem, text: string) => {
    failures++;
    failureLines.push(failureLine(item, text));
    console.error(`Download failed: ${itemPath(item)}`, { error: text, ekey: item.file.ekeyHex, loc: item.location });
  };

  const finishOne = () => {
    finished++;
    report.progress(`${folderName} (${finished}/${total}${failures > 0 ? `, ${failures} err` : ''})`);
  };

  // Each batch goes out while the one before it drains, as the next part of one group that
  // shares the eight places on the host, so that they never wait for the page between batches.
  await sendInParts(Math.ceil(total / folderDownloadChunk), 'folder', (part) => {
    const start = part.part * folderDownloadChunk;
    const sent: DownloadItem[] = [];
    const requests: SaveRequest[] = [];
    for (const item of items.slice(start, start + folderDownloadChunk)) {
      const path = itemPath(item);
      if (isSafeTreePath(path)) {
        sent.push(item);
        requests.push({ location: item.location, savePath: savePath(downloadDir, path) });
        continue;
      }
      fail(item, refusedPathText(path));
      finishOne();
    }
    const answers = downloadAndSaveAll(requests, folderDownloadWorkers, part);
    return Promise.all(
      answers.map((answer, i) =>
        answer.then(finishOne, (failure: unknown) => {
          fail(sent[i], errorText(failure));
          finishOne();
        }),
      ),
    );
  });

  const ok = total - failures;
  report.done(failures > 0 ? `Downloaded ${ok}/${total} files (${failures} errors)` : `Downloaded ${total} files`);
  if (failures > 0) {
    console.warn(`Download summary: ${ok}/${total} ok, ${failures} errors:\n${failureLines.join('\n')}`);
    alert(`Downloaded ${ok}/${total} files (${failures} errors).\nCheck DevTools console (F12) for details.`);
  }
}
