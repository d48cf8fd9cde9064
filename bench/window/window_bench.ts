// Benchmarks in the application's own window: the automation build of the app (WebKitGTK)
// under the display, driven through WebKitWebDriver as a user would use it, its HTTP client
// pointed at the large sample CDN through http_proxy, the sample listing its complete host only.
//
//   npx tsx bench/window/window_bench.ts [--only FIGURE[,FIGURE...]] [--files N] [--json FILE]
//
// FIGURE (all of them when --only is left out):
//   connect    click on Connect (wow, U.S.) until "Ready" and until the listing shows; the web
//              process's resident memory (RSS) after connect and at its peak while connecting
//   preview    the first preview after connect: click on a file's Preview button until the
//              preview shows (this loads the archive indexes)
//   memory     RSS of the web process after connect and after the archive indexes
//   search     a search that matches nothing over the whole tree: a plain name and a wildcard
//   reconnect  RSS after connect, then after each of three Disconnect and Connect cycles
//   banner     click on a folder's download button until its banner shows: the 50,000 files of
//              `cameras`, and a folder of 200,000 files, a tenth of them loose (a second sample)
//   rate       a folder download of 10,000 files (second sample) in files/s, against curl
//              fetching the same object requests, 8 at a time, through the same proxy
//   model      the preview of a model none of whose textures the tree holds (base/Totem.mdx):
//              click on its Preview button until the model and its texture list show, after
//              the archive indexes; the first after each of three connects (the tree's first
//              lookup by name), and twice more after the first; on the main sample and on one of
//              1,000 files
// --files N    the main sample's file count (1,000,000 by default; a multiple of 20)
// --json FILE  also writes the figures as JSON (bench/run.ts reads them)
//
// Needs a build (build/src/quillfern-automation, or QUILLFERN_AUTOMATION_APP), WebKitWebDriver
// and a display (DISPLAY; bench/run.ts starts an Xvfb when there is none). The samples are
// generated once, then cached. Each line of output with a goal says "(goal ...: met|NOT MET)".
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { startSampleCdn, type SampleCdn } from '../../tests/support/sampleCdn.ts';
import { BIG_FOLDER, WOW_MODEL } from '../../tools/sample-cdn/generate.ts';
import { objectTransfers, parallelCurl } from '../parallel_curl.ts';
import { webProcessRss } from './webProcess.ts';
import { growthText, type WindowResults } from './results.ts';
import { sleep } from '../../tests/shell/harness.ts';
import { WindowUser, type Mark } from './windowUser.ts';

const root = fileURLToPath(new URL('../..', import.meta.url));
process.env.QUILLFERN_AUTOMATION_APP ??= join(root, 'build/src/quillfern-automation');

const FIGURES = ['connect', 'preview', 'memory', 'search', 'reconnect', 'banner', 'rate', 'model'] as const;
type FigureName = (typeof FIGURES)[number];

const { values } = parseArgs({ options: { only: { type: 'string' }, files: { type: 'string' }, json: { type: 'string' } } });
const only = new Set((values.only ?? FIGURES.join(',')).split(',').map((f) => f.trim()) as FigureName[]);
for (const f of only) if (!FIGURES.includes(f)) throw new Error(`--only takes ${FIGURES.join(', ')}; not ${f}`);
const mainFiles = values.files === undefined ? undefined : Number(values.files);

// The second sample: 10,000 files in each of the 20 usual folders, and the big folder.
const SECOND_FILES = 200_000;
const BIG_FOLDER_FILES = 200_000;
const RATE_FOLDER = 'interface';
const BANNER_FOLDER = 'cameras';
// The small build beside which the model preview's time is given.
const SMALL_FILES = 1_000;
// Connects whose first model preview is timed, and previews after the first connect's first.
const MODEL_CONNECTS = 3;
const MODEL_LATER_PREVIEWS = 2;
// The model preview at the main sample's size may take this much longer than at the small one's.
const MODEL_GOAL_MS = 200;
// Resident memory settles a little after the page's work ends.
const SETTLE_MS = 3_000;

const MB = 1024 * 1024;
const s = (ms: number) => `${(ms / 1000).toFixed(2)} s`;
const mb = (bytes: number | null) => (bytes === null ? 'no web process' : `${(bytes / MB).toFixed(0)} MB`);
const verdict = (ok: boolean) => (ok ? 'met' : 'NOT MET');
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const results: WindowResults = { files: 0, load: [] };
const loadNow = () => Number(loadavg()[0].toFixed(1));

async function rssAfterSettling(user: WindowUser): Promise<number> {
  await sleep(SETTLE_MS);
  const rss = webProcessRss(user.pid);
  if (rss === null) throw new Error('no WebKitWebProcess below the application');
  return rss;
}

/** One application run, with a download folder of its own (set before connect, where the page reads it). */
async function session(cdn: SampleCdn, work: (user: WindowUser) => Promise<void>): Promise<void> {
  const downloads = mkdtempSync(join(tmpdir(), 'quillfern-window-bench-'));
  const user = await WindowUser.start(cdn.url);
  try {
    await user.setDownloadFolder(downloads);
    await work(user);
  } finally {
    await user.stop();
    rmSync(downloads, { recursive: true, force: true });
  }
}

async function mainSession(cdn: SampleCdn): Promise<void> {
  const files = cdn.build('wow', 'main').fileCount;
  await session(cdn, async (user) => {
    const connect = await user.connect('wow', 'us');
    const rssAfter = await rssAfterSettling(user);
    results.connect = {
      readyS: connect.ready.shown / 1000,
      listingS: connect.listing.shown / 1000,
      rssAfterMB: rssAfter / MB,
      peakRssMB: (connect.peakRss ?? 0) / MB,
    };
    console.log(`connect wow/us: ${files} files`);
    console.log(`connect to "Ready": ${s(connect.ready.shown)} (goal at most 4 s: ${verdict(connect.ready.shown <= 4_000)})`);
    console.log(`  until the listing shows: ${s(connect.listing.shown)}`);
    console.log(
      `web process RSS after connect: ${mb(rssAfter)}, peak while connecting ${mb(connect.peakRss)} (goal at most 500 MB: ${verdict(rssAfter <= 500 * MB)})`,
    );

    if (only.has('preview') || only.has('memory') || only.has('banner')) {
      const preview = await user.previewFirstFile(BANNER_FOLDER);
      const rssIndexes = await rssAfterSettling(user);
      results.preview = { s: preview.mark.shown / 1000, file: preview.name, shows: preview.shows, rssAfterMB: rssIndexes / MB };
      console.log(
        `first preview after connect (${preview.name}, loads ${cdn.build('wow', 'main').archives} archive indexes; shows ${preview.shows}): ${s(preview.mark.shown)} (goal at most 3 s: ${verdict(preview.mark.shown <= 3_000)})`,
      );
      console.log(`web process RSS after the archive indexes: ${mb(rssIndexes)} (goal at most 500 MB: ${verdict(rssIndexes <= 500 * MB)})`);
    }

    if (only.has('search')) {
      const plain: number[] = [];
      const wildcard: number[] = [];
      for (let i = 0; i < 3; i++) {
        for (const [query, times] of [
          ['no-such-file-anywhere', plain],
          ['*.nosuchextension', wildcard],
        ] as const) {
          const found = await user.search(query);
          if (found.header !== 'Found 0 results') throw new Error(`the search for ${query} gave "${found.header}"`);
          times.push(found.mark.shown);
        }
      }
      results.search = { plainS: plain.map((ms) => ms / 1000), wildcardS: wildcard.map((ms) => ms / 1000) };
      const line = (label: string, times: number[]) =>
        `search matching nothing over ${files} files, ${label}: median ${s(median(times))} (${times.map(s).join(', ')}) (goal at most 0.3 s: ${verdict(median(times) <= 300)})`;
      console.log(line('plain name "no-such-file-anywhere"', plain));
      console.log(line('wildcard "*.nosuchextension"', wildcard));
    }

    if (only.has('banner')) recordBanner(BANNER_FOLDER, await user.downloadFolder(BANNER_FOLDER));
  });
}

/** The preview of the model whose textures miss; its time in ms. */
async function previewMissingModel(user: WindowUser): Promise<number> {
  const folder = WOW_MODEL.slice(0, WOW_MODEL.lastIndexOf('/'));
  const preview = await user.previewModel(folder, WOW_MODEL.slice(folder.length + 1));
  if (!preview.title.startsWith('Textures (0/')) throw new Error(`the model's textures were found: "${preview.title}"`);
  return preview.mark.shown;
}

/**
 * The model preview after each of a few connects, the archive indexes loaded first so that only
 * the model's own work is timed; the first after a connect is the tree's first lookup by name, and
 * one preview alone swings by a tenth of a second, so the connects' median counts.
 */
async function modelSession(cdn: SampleCdn): Promise<void> {
  const files = cdn.build('wow', 'main').fileCount;
  await session(cdn, async (user) => {
    const first: number[] = [];
    const later: number[] = [];
    for (let round = 0; round < MODEL_CONNECTS; round++) {
      if (round > 0) await user.disconnect();
      await user.connect('wow', 'us');
      await user.previewFirstFile(BANNER_FOLDER);
      first.push(await previewMissingModel(user));
      if (round === 0) for (let i = 0; i < MODEL_LATER_PREVIEWS; i++) later.push(await previewMissingModel(user));
    }
    (results.model ??= []).push({ files, firstS: first.map((ms) => ms / 1000), laterS: later.map((ms) => ms / 1000) });
    console.log(
      `preview of ${WOW_MODEL}, its textures missing, ${files} files: first after each connect ${first.map(s).join(', ')} (the first lookup by name); later ${later.map(s).join(', ')}`,
    );
  });
}

function modelGoalLine(): void {
  const [small, large] = [...(results.model ?? [])].sort((a, b) => a.files - b.files);
  if (small === undefined || large === undefined) return;
  const longer = median(large.firstS) - median(small.firstS);
  console.log(
    `preview of a model whose textures miss, first after connect (median of ${MODEL_CONNECTS} connects), at ${large.files} files against ${small.files}: ${s(longer * 1000)} longer (goal at most ${s(MODEL_GOAL_MS)} longer: ${verdict(longer * 1000 <= MODEL_GOAL_MS)})`,
  );
}

function recordBanner(folder: string, banner: { files: number; banner: Mark; longestFrameGap: number }): void {
  (results.banner ??= []).push({
    folder,
    files: banner.files,
    s: banner.banner.shown / 1000,
    longestFrameGapS: banner.longestFrameGap / 1000,
  });
  console.log(
    `folder download of ${folder} (${banner.files} files), click until the banner shows: ${s(banner.banner.shown)}; longest frame gap until 5 s after it ${s(banner.longestFrameGap)} (goal at most 1 s: ${verdict(banner.banner.shown <= 1_000)})`,
  );
}

async function reconnectSession(cdn: SampleCdn): Promise<void> {
  await session(cdn, async (user) => {
    const rss: number[] = [];
    for (let cycle = 0; cycle <= 3; cycle++) {
      if (cycle > 0) await user.disconnect();
      const connect = await user.connect('wow', 'us');
      rss.push(await rssAfterSettling(user));
      console.log(`  connect ${cycle + 1}: "Ready" after ${s(connect.ready.shown)}, web process RSS ${mb(rss[cycle])}`);
    }
    results.reconnect = { rssMB: rss.map((b) => b / MB) };
    const growth = rss[3] / rss[0] - 1;
    console.log(
      `web process RSS after connect, then after three disconnect-reconnect cycles: ${rss.map(mb).join(' → ')}, ${growthText(growth)} (goal at most 10 % more: ${verdict(growth <= 0.1)})`,
    );
  });
}

async function secondSession(cdn: SampleCdn): Promise<void> {
  await session(cdn, async (user) => {
    const connect = await user.connect('wow', 'us');
    console.log(`second sample: ${cdn.build('wow', 'main').fileCount} files, "Ready" after ${s(connect.ready.shown)}`);
    await user.previewFirstFile(RATE_FOLDER); // the archive indexes, so that only the download is timed

    if (only.has('rate')) {
      await cdn.clearRequests();
      const { files: count } = await user.downloadFolder(RATE_FOLDER, 0);
      const finished = await user.folderDownloadDone();
      if (finished.text !== `✓Downloaded ${count} files`) throw new Error(`the folder download ended with "${finished.text}"`);
      const transfers = objectTransfers(await cdn.requests());
      if (transfers.length !== count) throw new Error(`the folder download made ${transfers.length} object requests, not ${count}`);
      const { ms: curlMs } = await parallelCurl(transfers, cdn.url);
      results.rate = { files: count, appS: finished.ms / 1000, curlS: curlMs / 1000 };
      const appRate = count / (finished.ms / 1000);
      const curlRate = count / (curlMs / 1000);
      console.log(
        `folder download of ${RATE_FOLDER} (${count} files), click until "${finished.text.slice(1)}": ${s(finished.ms)}, ${appRate.toFixed(0)} files/s`,
      );
      console.log(
        `parallel curl of the same ${count} object requests, 8 at a time: ${s(curlMs)}, ${curlRate.toFixed(0)} files/s; folder download rate ${(appRate / curlRate).toFixed(2)} × curl's (goal at least 0.8 ×: ${verdict(appRate >= 0.8 * curlRate)})`,
      );
    }

    if (only.has('banner')) recordBanner(BIG_FOLDER, await user.downloadFolder(BIG_FOLDER));
  });
}

results.load.push(loadNow());
console.log('preparing the samples (generated once, then cached)...');
const needsMain = ['connect', 'preview', 'memory', 'search', 'banner', 'reconnect', 'model'].some((f) => only.has(f as FigureName));
if (needsMain) {
  const cdn = await startSampleCdn({ scale: 'large', hosts: 'complete', files: mainFiles });
  try {
    results.files = cdn.build('wow', 'main').fileCount;
    if (['connect', 'preview', 'memory', 'search', 'banner'].some((f) => only.has(f as FigureName))) await mainSession(cdn);
    if (only.has('model')) await modelSession(cdn);
    if (only.has('reconnect')) await reconnectSession(cdn);
  } finally {
    await cdn.stop();
  }
}
if (only.has('banner') || only.has('rate')) {
  const cdn = await startSampleCdn({ scale: 'large', hosts: 'complete', files: SECOND_FILES, bigFolder: BIG_FOLDER_FILES });
  try {
    await secondSession(cdn);
  } finally {
    await cdn.stop();
  }
}
if (only.has('model')) {
  const cdn = await startSampleCdn({ scale: 'large', hosts: 'complete', files: SMALL_FILES });
  try {
    await modelSession(cdn);
  } finally {
    await cdn.stop();
  }
  modelGoalLine();
}
results.load.push(loadNow());
console.log(`[one-minute load average ${results.load.join(' at the start, ')} at the end]`);
if (values.json) writeFileSync(values.json, JSON.stringify(results, null, 1));
