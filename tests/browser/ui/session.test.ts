import { tmpdir } from 'node:os';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { formatSize } from '../../../ui/content/index.ts';
import { startDevserver, type Devserver } from '../../support/devserver.ts';
import { startSampleCdn, type SampleCdn } from '../../support/sampleCdn.ts';
import { chooseFolder, connect, screenshotDir, search, startUi, texts, type Ui } from './uiPage.ts';

// Every distinct look of the status bar, the connect button and the main area, as it changes.
function traceUi() {
  const seen: string[] = [];
  (window as unknown as { uiTrace: string[] }).uiTrace = seen;
  const look = () => {
    const dot = document.querySelector('.status-dot')?.className ?? '';
    const status = document.querySelector('.status-bar')?.textContent ?? '';
    const button = document.querySelector('.product-selector-connect');
    const spinner = button?.querySelector('.btn-spinner') ? '(spinner)' : '';
    const main = document.querySelector('.main > *')?.className ?? '';
    return `${dot} | ${status} | ${button?.textContent ?? ''}${spinner}${(button as HTMLButtonElement | null)?.disabled ? ' disabled' : ''} | ${main}`;
  };
  new MutationObserver(() => {
    const now = look();
    if (seen.at(-1) !== now) seen.push(now);
  }).observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
}

const trace = (page: Page) => page.evaluate(() => (window as unknown as { uiTrace: string[] }).uiTrace.splice(0));
const storedSelection = (page: Page) => page.evaluate(() => localStorage.getItem('quillfern/selector'));
const selected = (page: Page) =>
  page.$$eval('.product-selector select', (lists) => lists.map((l) => (l as HTMLSelectElement).selectedOptions[0]?.textContent));

let ui: Ui;
beforeAll(async () => {
  ui = await startUi();
});
afterAll(async () => {
  await ui?.stop();
});

describe('first start and the stored selection', () => {
  it('starts with U.S. and Warcraft III Reforged, stores them at once and shows the welcome panel', async () => {
    const page = await ui.newPage();
    expect(await selected(page)).toEqual(['U.S.', 'Warcraft III Reforged']);
    // The selection is stored by an effect, after the render that shows it.
    await expect.poll(() => storedSelection(page)).toBe('{"product":"w3","realm":"us"}');
    expect(await texts(page, '.welcome > *')).toEqual([
      '📦',
      'Quillfern',
      'Select a game and region in the top-right corner to connect to the CDN',
    ]);
    expect(await page.getAttribute('.status-dot', 'class')).toBe('status-dot idle');
    expect(await page.textContent('.status-bar')).toBe('Disconnected');
    await page.screenshot({ path: `${screenshotDir}welcome.png` });
  });

  it.each([
    ['a stored choice', '{"product":"wow","realm":"kr"}', ['Korea', 'World of Warcraft']],
    ['an unknown product with region eu', '{"product":"nope","realm":"eu"}', ['Europe', 'Warcraft III Reforged']],
    ['a product that is a number', '{"product":4,"realm":"eu"}', ['U.S.', 'Warcraft III Reforged']],
    ['text that is no JSON', 'w3/us', ['U.S.', 'Warcraft III Reforged']],
  ])('after a reload, %s gives %j', async (_, stored, expected) => {
    const page = await ui.newPage();
    await page.evaluate((value) => localStorage.setItem('quillfern/selector', value), stored);
    await page.reload();
    expect(await selected(page)).toEqual(expected);
  });

  it('remembers every change of the lists across a reload', async () => {
    const page = await ui.newPage();
    await page.selectOption('select[aria-label="Region"]', { label: 'China' });
    await page.selectOption('select[aria-label="Product"]', { label: 'Diablo III' });
    await expect.poll(() => storedSelection(page)).toBe('{"product":"d3","realm":"cn"}');
    await page.reload();
    expect(await selected(page)).toEqual(['China', 'Diablo III']);
  });
});

describe('connecting', () => {
  it('shows the stages while connecting, then the build line, the badge and the browser', async () => {
    const page = await ui.newPage();
    await page.evaluate(traceUi);
    await connect(page, 'U.S.', 'Warcraft III Reforged');
    const seen = await trace(page);
    const connecting = seen.filter((look) => look.startsWith('status-dot loading'));
    expect(connecting.length).toBeGreaterThan(3);
    for (const look of connecting) expect(look).toMatch(/^status-dot loading \| .+ \| \(spinner\) disabled \| welcome welcome-connecting$/);
    expect(connecting.some((look) => look.includes('| Ready |'))).toBe(true);
    expect(seen.at(-1)).toBe('status-dot connected | Connected |  | file-browser');
    expect(await texts(page, '.welcome-connecting > *').catch(() => [])).toEqual([]);

    const build = ui.cdn.build('w3', 'main');
    const count = await page.evaluate((n) => new Intl.NumberFormat().format(n), build.fileCount);
    expect(await page.textContent('.header-info')).toBe(
      `Warcraft III Reforged — ${build.buildName} — ${count} files, ${formatSize(build.totalSize)}`,
    );
    expect(await texts(page, '.product-selector-connected > *')).toEqual(['Warcraft III Reforged · U.S.', 'Connected', 'Disconnect']);
  });

  it('shows the archive-index stages of a later load, keeps "Ready" and disconnects to the welcome panel', async () => {
    const page = await ui.newPage();
    await connect(page, 'Europe', 'World of Warcraft');
    expect(await page.textContent('.status-bar')).toBe('Connected');
    await chooseFolder(ui, page, tmpdir());
    await page.evaluate(traceUi);
    await search(page, '*.txt');
    await page.click('.file-list .file-row button[title="Preview"]');
    await page.waitForSelector('.preview-modal');
    await page.waitForFunction(() => document.querySelector('.status-bar')?.textContent === 'Ready');
    const stages = (await trace(page))
      .map((look) => look.split(' | ').slice(0, 2).join(' | '))
      .filter((stage) => stage !== 'status-dot connected | Connected');
    expect(stages[0]).toMatch(/^status-dot connected \| Loading archive indexes \(\d+\)\.\.\.$/);
    expect(stages).toContain('status-dot connected | Ready');
    expect(stages.filter((s) => /Loading archive indexes\.\.\. \d+\/\d+$/.test(s)).length).toBeGreaterThan(0);
    await page.click('.preview-close');

    await page.click('text=Disconnect');
    expect(await page.textContent('.status-bar')).toBe('Disconnected');
    expect(await page.getAttribute('.status-dot', 'class')).toBe('status-dot idle');
    expect(await page.isVisible('.welcome:not(.welcome-connecting)')).toBe(true);
    expect(await page.$('.header-info')).toBeNull();
    await connect(page, 'Europe', 'World of Warcraft');
    expect(await page.textContent('.status-bar')).toBe('Connected');
  });
});

describe('a failing region', () => {
  let cdn: SampleCdn;
  let dev: Devserver;
  beforeAll(async () => {
    // The Korean patch server fails the first two connects and serves the third.
    cdn = await startSampleCdn({ failingRegionRequests: 2 });
    dev = await startDevserver({ proxy: cdn.url });
  });
  afterAll(async () => {
    await dev?.stop();
    await cdn?.stop();
  });

  it('shows the error, counts down from 3 and reconnects with the failed product and region until one succeeds', async () => {
    const page = await ui.newPage();
    await page.goto(dev.url);
    await page.evaluate(traceUi);
    await page.selectOption('select[aria-label="Region"]', { label: 'Korea' });
    await page.click('.product-selector-connect');
    await page.waitForSelector('.error-panel');
    expect(await page.textContent('.error-panel strong')).toBe('Error:');
    expect(await page.textContent('.error-panel')).toMatch(/^Error: .*503/);
    // Changing the lists meanwhile does not change what the retry connects to.
    await page.selectOption('select[aria-label="Region"]', { label: 'Europe' });
    await page.selectOption('select[aria-label="Product"]', { label: 'World of Warcraft' });
    await page.waitForSelector('.product-selector-badge', { timeout: 30_000 });
    expect(await page.textContent('.product-selector-static')).toBe('Warcraft III Reforged · Korea');

    const buttons = (await trace(page)).map((look) => look.split(' | ')[2]);
    const countdowns = buttons.filter((b, i) => b.startsWith('Retry in') && buttons[i - 1] !== b);
    expect(countdowns).toEqual(Array(2).fill(['Retry in 3 disabled', 'Retry in 2 disabled', 'Retry in 1 disabled']).flat());
    const versionRequests = (await cdn.requests()).filter((r) => r.host.startsWith('kr.patch.battle.net') && r.path === '/w3/versions');
    expect(versionRequests).toHaveLength(3);
  });
});
