import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { SampleFile } from '../../support/sampleCdn.ts';
import { chooseFolder, connect, focusStops, openTreeFolder, screenshotDir, search, startUi, texts, type Ui } from './uiPage.ts';

let ui: Ui;
let files: SampleFile[];
let dir: string;

beforeAll(async () => {
  ui = await startUi();
  files = ui.cdn.build('w3', 'main').files;
  dir = mkdtempSync(join(tmpdir(), 'quillfern-downloads-'));
});
afterAll(async () => {
  await ui?.stop();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

const sample = (path: string) => files.find((f) => f.path === path)!;
const downloadButtons = (page: Page) =>
  page.$$eval('.file-list button:text-is("⬇")', (bs) => bs.map((b) => (b as HTMLButtonElement).disabled));
const banner = (page: Page) =>
  page.$eval('.download-status-slot', (slot) => ({ classes: slot.firstElementChild?.className ?? '', text: slot.textContent }));

async function expectWritten(paths: string[]): Promise<void> {
  for (const path of paths) {
    const target = join(dir, path);
    expect(existsSync(target), target).toBe(true);
    expect(new Uint8Array(readFileSync(target))).toEqual(await ui.cdn.decoded(sample(path)));
  }
}

async function connectedPage(): Promise<Page> {
  const page = await ui.newPage();
  await connect(page, 'U.S.', 'Warcraft III Reforged');
  return page;
}

async function openFolder(page: Page, path: string): Promise<void> {
  const [first, ...rest] = path.split('/');
  await openTreeFolder(page, first);
  for (const name of rest) await page.click(`.file-list .dir-row .col-name:text-is("${name}")`);
}

describe('the download folder', () => {
  it('covers the browser until a folder is chosen, and remembers the folder across a restart', async () => {
    const page = await connectedPage();
    expect(await texts(page, '.download-dir-bar > *')).toEqual(['Set download folder', 'Select a folder to enable downloads']);
    expect(await page.textContent('.download-overlay')).toBe('Select a folder above to browse and download files');
    expect(new Set(await downloadButtons(page))).toEqual(new Set([true]));
    // The overlay takes the clicks meant for the tree.
    const label = (await page.$('.tree-label:text-is("media")'))!;
    const box = (await label.boundingBox())!;
    await page.mouse.click(box.x + 5, box.y + box.height / 2);
    expect(await texts(page, '.breadcrumb .breadcrumb-item')).toEqual(['Root']);
    // Nor does the keyboard reach what it covers; the folder bar's button stays in reach.
    await page.focus('.download-dir-bar .btn');
    for (const key of ['Tab', 'Shift+Tab'] as const) {
      const stops = await focusStops(page, key, '.file-browser-content');
      expect(stops.filter((stop) => stop.within)).toEqual([]);
      expect(stops.map((stop) => stop.element)).toContain('button.btn.btn-small "Set download folder"');
    }

    await chooseFolder(ui, page, null);
    expect(await page.$('.download-overlay')).not.toBeNull();
    await chooseFolder(ui, page, dir);
    expect(await page.$('.download-overlay')).toBeNull();
    await page.focus('.download-dir-bar .btn');
    expect((await focusStops(page, 'Tab', '.file-browser-content', 3)).map((stop) => stop.within)).toEqual([true, true, true]);
    expect(await page.getAttribute('.download-dir-path', 'title')).toBe(dir);
    expect(new Set(await downloadButtons(page))).toEqual(new Set([false]));

    await page.reload();
    await connect(page, 'U.S.', 'Warcraft III Reforged');
    expect(await texts(page, '.download-dir-bar > *')).toEqual(['Change folder', dir]);
    await chooseFolder(ui, page, null);
    expect(await page.textContent('.download-dir-path')).toBe(dir);
  });
});

describe('downloads', () => {
  let page: Page;
  beforeAll(async () => {
    page = await connectedPage();
    await chooseFolder(ui, page, dir);
  });

  it('writes a single file, from the listing and from a search result, decoded at its full tree path', async () => {
    await openFolder(page, 'media/Textures');
    await page.click('.file-row:has(.col-name:text-is("Crate.blp")) button:text-is("⬇")');
    await page.waitForFunction(() => !document.querySelector('.download-banner'));
    await expectWritten(['media/Textures/Crate.blp']);

    await search(page, 'Hero_Portrait');
    await page.click('.file-row:has(.col-name:text-is("media/Portraits/Hero_Portrait.blp")) button:text-is("⬇")');
    await page.waitForFunction(() => !document.querySelector('.download-banner'));
    await expectWritten(['media/Portraits/Hero_Portrait.blp']);
    expect(await ui.dev.alerts()).toEqual([]);
  });

  it.each([
    ['a file in no place', 'war3.w3mod/glyph/harbor-74.blp', 'Download error: Cannot resolve location for "harbor-74.blp"'],
    ['a file no host has', 'war3.w3mod/spire/forest-355.slk', /^Download error: HTTP 404/],
  ])('reports %s in an alert', async (_, path, alert) => {
    await ui.dev.clearAlerts();
    const name = path.split('/').pop()!;
    await search(page, name);
    await page.click(`.file-row:has(.col-name:text-is("${path}")) button:text-is("⬇")`);
    await expect.poll(() => ui.dev.alerts()).toHaveLength(1);
    expect((await ui.dev.alerts())[0]).toMatch(alert);
    expect(await page.$('.download-banner')).toBeNull();
  });

  it('writes a whole folder at full tree paths and ends with the done banner', async () => {
    await ui.dev.clearAlerts();
    await openFolder(page, 'media');
    await page.click('.dir-row:has(.col-name:text-is("Textures")) button[title="Download folder"]');
    await page.waitForSelector('.download-banner-done');
    const textures = files.filter((f) => f.path.startsWith('media/Textures/')).map((f) => f.path);
    expect(await banner(page)).toEqual({
      classes: 'download-banner download-banner-fixed download-banner-done',
      text: `✓Downloaded ${textures.length} files`,
    });
    await expectWritten(textures);
    expect(await ui.dev.alerts()).toEqual([]);
  });

  it('counts the failures of a folder download, logs each one and sums them up in a two-line alert', async () => {
    await ui.dev.clearAlerts();
    const log = ui.console(page);
    log.splice(0);
    await openFolder(page, 'war3.w3mod');
    await page.click('.dir-row:has(.col-name:text-is("spire")) button[title="Download folder"]');
    await page.waitForSelector('.download-banner-done:has-text("errors")');

    const placed = files.filter((f) => f.path.startsWith('war3.w3mod/spire/') && f.placement !== 'none');
    const failed = placed.filter((f) => f.placement === 'lost').map((f) => f.path);
    const ok = placed.length - failed.length;
    expect(failed.length).toBeGreaterThan(0);
    expect((await banner(page)).text).toBe(`✓Downloaded ${ok}/${placed.length} files (${failed.length} errors)`);
    await expectWritten(placed.filter((f) => f.placement !== 'lost').map((f) => f.path));
    const entries = log.filter((line) => line.startsWith('error: Download failed: '));
    expect(entries.map((line) => line.slice(0, line.indexOf(' {'))).sort()).toEqual(
      failed.map((path) => `error: Download failed: ${path}`).sort(),
    );
    for (const path of failed) {
      expect(entries.find((line) => line.includes(`${path} {`))).toMatch(
        new RegExp(`\\{error: HTTP .*, ekey: ${sample(path).ekey}, loc: Object\\}$`),
      );
    }
    const summary = log.find((line) => line.startsWith('warning: Download summary: '))!;
    expect(summary.split('\n')[0]).toBe(`warning: Download summary: ${ok}/${placed.length} ok, ${failed.length} errors:`);
    expect(
      summary
        .split('\n')
        .slice(1)
        .map((line) => line.slice(1, line.indexOf(']'))),
    ).toEqual(failed);
    expect(await ui.dev.alerts()).toEqual([
      `Downloaded ${ok}/${placed.length} files (${failed.length} errors).\nCheck DevTools console (F12) for details.`,
    ]);
  });

  it('shows the running folder download and leaves the done banner to a later single download', async () => {
    await ui.dev.clearAlerts();
    await page.click('.breadcrumb-item:text-is("Root")');
    await page.click('.dir-row:has(.col-name:text-is("war3.w3mod")) button[title="Download folder"]');
    await page.waitForFunction(() =>
      /^Downloading: war3\.w3mod \(\d+\/\d+.*\)\.\.\.$/.test(document.querySelector('.download-banner')?.textContent ?? ''),
    );
    expect(new Set(await downloadButtons(page))).toEqual(new Set([true]));
    await page.screenshot({ path: `${screenshotDir}folder-download.png` });
    await page.waitForSelector('.download-banner-done', { timeout: 60_000 });
    const done = await banner(page);
    expect(done.text).toMatch(/^✓Downloaded \d+\/\d+ files \(\d+ errors\)$/);

    await openFolder(page, 'media/Textures');
    await page.click('.file-row:has(.col-name:text-is("Crate.blp")) button:text-is("⬇")');
    expect(await banner(page)).toEqual(done);
  });
});

describe('a download that Disconnect interrupts while the archive indexes load', () => {
  // The wow build has no listfile: its indexes load on the first download, through batch requests.
  const wowFiles = () => ui.cdn.build('wow', 'main').files;
  const holdBatches = async (page: Page) => {
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    await page.route('**/ipc-batch', async (route) => {
      await held;
      await route.continue().catch(() => {});
    });
    return release;
  };

  const archived = () => wowFiles().find((f) => f.path.startsWith('interface/') && f.placement === 'archive')!;

  it.each([
    [
      'a folder download',
      (page: Page) => page.click('.dir-row:has(.col-name:text-is("interface")) button[title="Download folder"]'),
      () => wowFiles().filter((f) => f.path.startsWith('interface/') && f.placement !== 'none'),
    ],
    [
      'a single download',
      async (page: Page) => {
        await search(page, archived().path.split('/').pop()!);
        await page.click(`.file-row:has(.col-name:text-is("${archived().path}")) button:text-is("⬇")`);
      },
      () => [archived()],
    ],
  ])('%s runs to its end: its files are written and its alerts shown', async (_, start, expected) => {
    const target = mkdtempSync(join(tmpdir(), 'quillfern-disconnect-'));
    try {
      await ui.dev.clearAlerts();
      const page = await ui.newPage();
      await connect(page, 'U.S.', 'World of Warcraft');
      await chooseFolder(ui, page, target);
      const release = await holdBatches(page);
      await start(page);
      await page.click('.product-selector button:text-is("Disconnect")');
      await page.waitForSelector('.welcome');
      release();

      const files = expected();
      const failed = files.filter((f) => f.placement === 'lost');
      const written = files.filter((f) => f.placement !== 'lost');
      await expect.poll(() => written.filter((f) => existsSync(join(target, f.path))).length, { timeout: 30_000 }).toBe(written.length);
      for (const f of written) expect(new Uint8Array(readFileSync(join(target, f.path)))).toEqual(await ui.cdn.decoded(f));
      const closing = failed.length
        ? [`Downloaded ${written.length}/${files.length} files (${failed.length} errors).\nCheck DevTools console (F12) for details.`]
        : [];
      await expect.poll(() => ui.dev.alerts()).toEqual(closing);
    } finally {
      rmSync(target, { recursive: true, force: true });
    }
  });
});
