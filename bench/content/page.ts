// The content benchmarks' page side, bundled and added to a page that the dev
// server serves, so that the bridge's relative base reaches the real commands.
import { CdnStorage, decodeJsonByteArray, realms, treeStats, type FileEntry, type FolderNode } from '../../ui/content/index.ts';

let session: CdnStorage | null = null;
let root: FolderNode | null = null;

/** Intervals during which at least one bridge request was outstanding, from call to body read. */
class FetchClock {
  private outstanding = 0;
  private since = 0;
  busy = 0;
  requests = 0;
  bytes = 0;

  install(): () => void {
    const original = window.fetch;
    const settle = () => {
      if (--this.outstanding === 0) this.busy += performance.now() - this.since;
    };
    window.fetch = async (...args: Parameters<typeof fetch>) => {
      if (this.outstanding++ === 0) this.since = performance.now();
      this.requests++;
      let response: Response;
      try {
        response = await original(...args);
      } catch (error) {
        settle();
        throw error;
      }
      // The request counts as outstanding until its body is read; the body itself is the
      // page's, not copied into a second response.
      const counted =
        <T>(read: () => Promise<T>, size: (body: T) => number) =>
        async () => {
          try {
            const body = await read();
            this.bytes += size(body);
            return body;
          } finally {
            settle();
          }
        };
      response.arrayBuffer = counted(response.arrayBuffer.bind(response), (body) => body.byteLength);
      response.text = counted(response.text.bind(response), (body) => body.length);
      return response;
    };
    return () => {
      window.fetch = original;
    };
  }
}

function allFiles(folder: FolderNode, out: FileEntry[] = []): FileEntry[] {
  for (const file of folder.files.values()) out.push(file);
  for (const child of folder.children.values()) allFiles(child, out);
  return out;
}

async function connect(product: string, region: string) {
  const stages: { stage: string; ms: number }[] = [];
  const clock = new FetchClock();
  const uninstall = clock.install();
  const start = performance.now();
  session = new CdnStorage((record) => {
    if (record.progress === undefined || record.progress === 1) stages.push({ stage: record.stage, ms: performance.now() - start });
  });
  try {
    root = await session.connect(product, realms.find((r) => r.region === region)!.host, region);
  } finally {
    uninstall();
  }
  const ms = performance.now() - start;
  const stats = treeStats(root);
  return { ms, fetchMs: clock.busy, requests: clock.requests, bytes: clock.bytes, files: stats.files, totalSize: stats.totalSize, stages };
}

async function archiveIndexAndResolve() {
  const files = allFiles(root!);
  const start = performance.now();
  await session!.ensureArchiveIndex();
  const loadMs = performance.now() - start;
  const resolveStart = performance.now();
  let resolved = 0;
  for (const file of files) if (session!.resolveFileLocation(file)) resolved++;
  return { loadMs, entries: session!.archiveIndex!.size, resolveMs: performance.now() - resolveStart, files: files.length, resolved };
}

async function fetchUrlAs(url: string, accept: string): Promise<Response> {
  return fetch('/ipc/fetch_url', {
    method: 'POST',
    headers: { 'Content-Type': 'text/plain;charset=UTF-8', Accept: accept },
    body: JSON.stringify({ url }),
  });
}

async function byteResult(url: string) {
  let start = performance.now();
  const raw = new Uint8Array(await (await fetchUrlAs(url, 'application/octet-stream')).arrayBuffer());
  const rawMs = performance.now() - start;
  start = performance.now();
  const text = await (await fetchUrlAs(url, 'application/json')).text();
  const jsonTransferMs = performance.now() - start;
  start = performance.now();
  const parsed = Uint8Array.from(JSON.parse(text) as number[]);
  const parseCopyMs = performance.now() - start;
  start = performance.now();
  const decoded = decodeJsonByteArray(text);
  const decoderMs = performance.now() - start;
  const same = parsed.length === raw.length && decoded.length === raw.length && decoded.every((b, i) => b === raw[i]);
  return { size: raw.length, textLength: text.length, rawMs, jsonTransferMs, parseCopyMs, decoderMs, same };
}

Object.assign(window, { contentBench: { connect, archiveIndexAndResolve, byteResult } });
