// A folder download of 10,000 files: the page's own folder download (eight workers, each file
// one download_and_save call of the real native commands behind quillfern-devserver), side by
// side with a plain parallel curl of the same objects (same URLs and ranges, eight at a time),
// both through the sample CDN's proxy. The page's code runs in Node here: a download's work is
// the host's, the page only hands out the calls.
// Run after a build (the sample of 200,000 files, 10,000 to a top folder, is generated once):
//   node --import tsx bench/download/folder_download.ts
import { mkdtempSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { CdnStorage, realms, setBridgeAddress, type FileEntry, type FolderNode } from '../../ui/content/index.ts';
import { downloadFolderFiles } from '../../ui/components/downloads/downloads.ts';
import { startDevserver } from '../../tests/support/devserver.ts';
import { startSampleCdn } from '../../tests/support/sampleCdn.ts';
import { parallelCurl } from '../parallel_curl.ts';

const MB = 1024 * 1024;
const folderName = 'interface';
const files = 10_000;

function allFiles(folder: FolderNode, out: FileEntry[] = []): FileEntry[] {
  for (const file of folder.files.values()) out.push(file);
  for (const child of folder.children.values()) allFiles(child, out);
  return out;
}

function bytesBelow(dir: string): { count: number; bytes: number } {
  let count = 0;
  let bytes = 0;
  for (const entry of readdirSync(dir, { recursive: true, withFileTypes: true })) {
    if (!entry.isFile()) continue;
    count++;
    bytes += statSync(join(entry.parentPath, entry.name)).size;
  }
  return { count, bytes };
}

const figures = (label: string, count: number, bytes: number, ms: number) =>
  `${label}: ${count} files, ${(bytes / MB).toFixed(2)} MB in ${(ms / 1000).toFixed(2)} s: ${(count / (ms / 1000)).toFixed(0)} files/s, ${(bytes / MB / (ms / 1000)).toFixed(2)} MB/s`;

console.log('preparing the sample of 200,000 files (generated once, then cached)...');
const cdn = await startSampleCdn({ scale: 'large', files: 20 * files, hosts: 'complete' });
const dev = await startDevserver({ proxy: cdn.url });
const work = mkdtempSync(join(tmpdir(), 'quillfern-folder-download-'));
try {
  setBridgeAddress(dev.ipc);
  const storage = new CdnStorage(() => {});
  const root = await storage.connect('wow', realms.find((r) => r.region === 'us')!.host, 'us');
  const folder = root.children.get(folderName)!;
  const entries = allFiles(folder);
  if (entries.length !== files) throw new Error(`${folderName} holds ${entries.length} files, not ${files}`);
  await storage.ensureArchiveIndex();

  // Only a failure alerts; there is no window here to show it.
  let summary = '';
  globalThis.alert = (text: string) => console.log(`alert: ${text}`);
  const appDir = join(work, 'app');
  const appStart = performance.now();
  await downloadFolderFiles(storage, appDir, folderName, folder, '', { progress() {}, done: (text) => (summary = text) });
  const appMs = performance.now() - appStart;
  if (summary !== `Downloaded ${files} files`) throw new Error(`the folder download ended with "${summary}"`);
  const app = bytesBelow(appDir);

  // The same objects by curl: the first URL of each location, its range, eight transfers at once.
  const transfers = entries.map((entry) => {
    const location = storage.resolveFileLocation(entry)!;
    return {
      url: location.urls[0],
      range: location.size > 0 ? { first: location.offset, last: location.offset + location.size - 1 } : undefined,
    };
  });
  const { ms: curlMs, bytes: curlBytes } = await parallelCurl(transfers, cdn.url);

  console.log(figures('folder download, 8 workers (decoded bytes written)', app.count, app.bytes, appMs));
  console.log(figures('parallel curl, 8 at a time (encoded bytes fetched)', transfers.length, curlBytes, curlMs));
  console.log(`folder download / curl: ${(appMs / curlMs).toFixed(2)} x the time`);
} finally {
  await dev.stop();
  await cdn.stop();
  rmSync(work, { recursive: true, force: true });
}
