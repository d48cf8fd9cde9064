// The content client's benchmarks on the large sample, in headless Chromium, through
// quillfern-devserver and its real native commands (the sample lists only its
// complete CDN host here, so that the figures measure the client, not the fallback):
//   1. connect to "Ready" (goal: at most 10 s), and the page's own work (decode,
//      parse, tree: the connect's time with no bridge request outstanding) against
//      the time with requests outstanding (goal: no more);
//   2. JS heap after connect, per file (goal: at most 400 bytes);
//   3. a 32 MB byte result: raw form, against the JSON form with JSON.parse and a
//      typed-array copy; the direct JSON-text decoder's throughput;
//   4. the archive-index load (2,000 indexes) and resolveFileLocation of every file.
// Run after a build (the large sample is generated once, then cached):
//   node --import tsx bench/content/content_bench.ts [--files N]   (N files instead of 1,000,000)
import { randomBytes } from 'node:crypto';
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { parseArgs } from 'node:util';
import { bundlePage } from '../page_bundle.ts';
import { launchChromium } from '../../tests/support/chromium.ts';
import { startDevserver } from '../../tests/support/devserver.ts';
import { startSampleCdn } from '../../tests/support/sampleCdn.ts';

const MB = 1024 * 1024;
const seconds = (ms: number) => `${(ms / 1000).toFixed(2)} s`;
const verdict = (ok: boolean) => (ok ? 'met' : 'NOT MET');

const { script } = await bundlePage(new URL('page.ts', import.meta.url));

// 32 MB of random bytes from a loopback server of our own, fetched by the dev server directly.
const body = randomBytes(32 * MB);
const blobServer = createServer((_, response) => response.end(body));
await new Promise<void>((resolve) => blobServer.listen(0, '127.0.0.1', resolve));
const blobUrl = `http://127.0.0.1:${(blobServer.address() as AddressInfo).port}/blob`;

console.log('preparing the large sample (generated once, then cached)...');
const { values } = parseArgs({ options: { files: { type: 'string' } } });
const cdn = await startSampleCdn({
  scale: 'large',
  hosts: 'complete',
  files: values.files === undefined ? undefined : Number(values.files),
});
const dev = await startDevserver({ proxy: cdn.url });
const browser = await launchChromium();
try {
  const page = await browser.newPage();
  page.setDefaultTimeout(600_000);
  // Any page of the dev server's origin will do: the bundle uses the bridge's relative base.
  await page.goto(`${dev.url}/__test/alerts`);
  await page.addScriptTag({ content: script });
  const cdp = await page.context().newCDPSession(page);
  const heapUsed = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    return (await cdp.send('Runtime.getHeapUsage')).usedSize;
  };

  const expected = cdn.build('wow', 'main');
  const heapBefore = await heapUsed();
  const connect = await page.evaluate(() => (window as any).contentBench.connect('wow', 'us'));
  const heapAfter = await heapUsed();
  if (connect.files !== expected.fileCount || connect.totalSize !== expected.totalSize) {
    throw new Error(
      `tree of ${connect.files} files, ${connect.totalSize} bytes; the sample has ${expected.fileCount}, ${expected.totalSize}`,
    );
  }
  const pageWork = connect.ms - connect.fetchMs;
  console.log(
    `\nconnect wow/us: ${connect.files} files, ${connect.requests} requests, ${(connect.bytes / MB).toFixed(1)} MB through the bridge`,
  );
  for (const s of connect.stages) console.log(`  ${seconds(s.ms).padStart(8)}  ${s.stage}`);
  console.log(`connect to "Ready": ${seconds(connect.ms)} (goal at most 10 s: ${verdict(connect.ms <= 10_000)})`);
  console.log(
    `  with requests outstanding ${seconds(connect.fetchMs)}, page's own work ${seconds(pageWork)} (goal no more than fetching: ${verdict(pageWork <= connect.fetchMs)})`,
  );
  const perFile = heapAfter / connect.files;
  console.log(
    `JS heap after connect: ${(heapAfter / MB).toFixed(1)} MB, ${perFile.toFixed(0)} bytes per file (before connect ${(heapBefore / MB).toFixed(1)} MB) (goal at most 400: ${verdict(perFile <= 400)})`,
  );

  const bytes = await page.evaluate((url) => (window as any).contentBench.byteResult(url), blobUrl);
  if (!bytes.same || bytes.size !== body.length) throw new Error(`the byte result's forms differ: ${JSON.stringify(bytes)}`);
  console.log(
    `\n32 MB byte result: raw ${seconds(bytes.rawMs)}; JSON ${seconds(bytes.jsonTransferMs + bytes.parseCopyMs)} (transfer of ${(bytes.textLength / MB).toFixed(0)} MB text ${seconds(bytes.jsonTransferMs)}, JSON.parse and copy ${seconds(bytes.parseCopyMs)})`,
  );
  console.log(
    `  direct JSON-text decoder: ${seconds(bytes.decoderMs)}, ${(bytes.textLength / MB / (bytes.decoderMs / 1000)).toFixed(0)} MB/s of text (${(bytes.size / MB / (bytes.decoderMs / 1000)).toFixed(0)} MB/s of bytes)`,
  );

  const index = await page.evaluate(() => (window as any).contentBench.archiveIndexAndResolve());
  console.log(`\narchive-index load: ${expected.archives} indexes, ${index.entries} entries in ${seconds(index.loadMs)}`);
  console.log(
    `resolveFileLocation of all ${index.files} files: ${seconds(index.resolveMs)} (${((index.resolveMs * 1000) / index.files).toFixed(2)} µs each), ${index.resolved} resolved`,
  );
} finally {
  await browser.close();
  await dev.stop();
  await cdn.stop();
  blobServer.close();
}
