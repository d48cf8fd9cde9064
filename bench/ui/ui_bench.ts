// The file browser's benchmarks on the large sample (1,000,000 files), in headless Chromium,
// through quillfern-devserver and its real native commands:
//   1. a click on a folder of 100,000 files until its rows are painted, and scrolling it;
//   2. a search that matches nothing over the whole tree;
//   3. expanding the tree's folders;
//   4. the page's JS heap with the whole tree loaded and the largest folder open.
// The large sample has no folder of 100,000 files, so one is made of the build's own entries.
// Run after a build (the large sample is generated once, then cached):
//   node --import tsx bench/ui/ui_bench.ts
import { mkdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { bundlePage } from '../page_bundle.ts';
import { startDevserver } from '../../tests/support/devserver.ts';
import { launchChromium } from '../../tests/support/chromium.ts';
import { startSampleCdn } from '../../tests/support/sampleCdn.ts';

const MB = 1024 * 1024;
const ms = (value: number) => `${value.toFixed(0)} ms`;

const { script, styles } = await bundlePage(new URL('page.tsx', import.meta.url));

mkdirSync(fileURLToPath(new URL('../results/', import.meta.url)), { recursive: true });
console.log('preparing the large sample (generated once, then cached)...');
const cdn = await startSampleCdn({ scale: 'large', hosts: 'complete' });
const dev = await startDevserver({ proxy: cdn.url });
const browser = await launchChromium();
try {
  const page = await browser.newPage({ viewport: { width: 1200, height: 800 } });
  page.setDefaultTimeout(600_000);
  // Any page of the dev server's origin will do: the bundle uses the bridge's relative base.
  await page.goto(`${dev.url}/__test/alerts`);
  await page.setContent('<!doctype html><html><body><div id="root"></div></body></html>');
  await page.addStyleTag({ content: styles });
  await page.addScriptTag({ content: script });
  const cdp = await page.context().newCDPSession(page);
  const heapUsed = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    return (await cdp.send('Runtime.getHeapUsage')).usedSize;
  };
  type Bench = Record<string, (...args: never[]) => unknown>;
  const call = <T>(name: string, ...args: unknown[]) =>
    page.evaluate(
      ([n, a]) => ((window as unknown as { uiBench: Bench }).uiBench[n as string] as (...x: unknown[]) => T)(...(a as unknown[])),
      [name, args] as const,
    ) as Promise<T>;

  const { largest } = await call<{ largest: { path: string[]; files: number } }>('connect', 'wow', 'us');
  const expected = cdn.build('wow', 'main');
  console.log(`\nconnected wow/us: ${expected.fileCount} files; largest folder ${largest.path.join('/')} with ${largest.files} files`);

  // Search over the whole tree for something no name holds.
  // The first search also pays for compiling the walk; later ones show the steady cost.
  for (const query of ['no-such-file-anywhere', 'nor-this-one', 'nor-that-one']) {
    await page.fill('.search-bar input', query);
    const searchMs = await call<number>('clickSearch');
    console.log(
      `search for ${query}, matching nothing over ${expected.fileCount} files: ${ms(searchMs)} (${await call('text', '.search-header')})`,
    );
  }
  await page.click('.search-bar .btn-ghost');

  // The tree: expanding a top-level folder and, below it, a folder with sub-folders.
  const [top, second] = largest.path;
  const expandTop = await call<number>('clickToggle', top);
  const expandSecond = await call<number>('clickToggle', second);
  console.log(`tree: expanding ${top} ${ms(expandTop)}, ${top}/${second} ${ms(expandSecond)}`);

  // The largest real folder, opened from the tree, then the heap with it open.
  for (const name of largest.path.slice(0, -1)) await call('clickTreeLabel', name);
  const openLargest = await call<number>('clickTreeLabel', largest.path.at(-1)!);
  console.log(`opening ${largest.path.join('/')} (${largest.files} files): ${ms(openLargest)}, ${await call('rowCount')} rows drawn`);
  const heapTree = await heapUsed();
  console.log(
    `JS heap with the whole tree and that folder open: ${(heapTree / MB).toFixed(1)} MB (${(heapTree / expected.fileCount).toFixed(0)} bytes per file)`,
  );

  // A folder of 100,000 files.
  const count = await call<number>('addFolder', 'bench-100k', 100_000);
  await call('clickTreeLabel', 'Root');
  const openBig = await call<number>('clickListedFolder', 'bench-100k');
  const rows = await call<number>('rowCount');
  console.log(`\nclick on a folder of ${count} files until its rows are painted: ${ms(openBig)} (${rows} rows drawn)`);
  await page.screenshot({ path: fileURLToPath(new URL('../results/ui-large-folder.png', import.meta.url)) });
  type Frames = { median: number; worst: number; lastRow: string };
  const wheel = await call<Frames>('scroll', '.file-list', 240, 120);
  console.log(`scrolling it 120 px a frame for 240 frames: median frame ${ms(wheel.median)}, worst ${ms(wheel.worst)}`);
  const drag = await call<Frames>('scroll', '.file-list', 120);
  console.log(
    `scrolling it top to bottom in 120 frames: median frame ${ms(drag.median)}, worst ${ms(drag.worst)}; last row ${drag.lastRow}`,
  );
  const sortMs = await page.evaluate(() => {
    const start = performance.now();
    (document.querySelector('.file-list-header .col-size') as HTMLElement).click();
    return new Promise<number>((resolve) => requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start))));
  });
  console.log(`sorting it by size: ${ms(sortMs)}`);
  const heapBig = await heapUsed();
  console.log(`JS heap with that folder open as well: ${(heapBig / MB).toFixed(1)} MB`);
} finally {
  await browser.close();
  await dev.stop();
  await cdn.stop();
}
