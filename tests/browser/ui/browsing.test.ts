import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { formatSize } from '../../../ui/content/index.ts';
import type { SampleFile } from '../../support/sampleCdn.ts';
import { chooseFolder, connect, listedNames, openTreeFolder, screenshotDir, search, startUi, texts, type Ui } from './uiPage.ts';

let ui: Ui;
let page: Page;
let files: SampleFile[];

beforeAll(async () => {
  ui = await startUi();
  files = ui.cdn.build('w3', 'main').files;
  page = await ui.newPage();
  // Playback is followed through the page's own state; the sound itself need not be heard.
  await page.evaluate(() => {
    HTMLMediaElement.prototype.play = () => Promise.resolve();
  });
  await connect(page, 'U.S.', 'Warcraft III Reforged');
  await chooseFolder(ui, page, mkdtempSync(join(tmpdir(), 'quillfern-browse-')));
});
afterAll(async () => {
  await ui?.stop();
});

const below = (prefix: string) => files.filter((f) => f.path.startsWith(`${prefix}/`));
const statsText = (group: SampleFile[]) => {
  const total = group.reduce((sum, f) => sum + f.size, 0);
  return `${group.length} files, ${total > 0 ? formatSize(total) : '—'}`;
};
const breadcrumb = () => texts(page, '.breadcrumb .breadcrumb-item');
const treeRows = () =>
  page.$$eval('.tree-item', (rows) =>
    rows.map(
      (r) =>
        `${r.querySelector('.tree-toggle')!.textContent}${r.querySelector('.tree-label')!.textContent}${r.classList.contains('tree-active') ? ' (active)' : ''}`,
    ),
  );
const localeSorted = (names: string[]) => page.evaluate((list) => list.slice().sort(new Intl.Collator().compare), names);

describe('navigation', () => {
  it('opens folders from the tree, the listing and the breadcrumb, keeping open folders open', async () => {
    await openTreeFolder(page, 'war3.w3mod');
    expect(await breadcrumb()).toEqual(['Root', 'war3.w3mod']);
    await page.click('.file-list .dir-row .col-name:text-is("ember")');
    expect(await breadcrumb()).toEqual(['Root', 'war3.w3mod', 'ember']);
    const rows = await treeRows();
    expect(rows.slice(0, 3)).toEqual(['▾Root', '▸_locales', '▸media']);
    expect(rows).toContain('▾war3.w3mod');
    expect(rows).toContain('▾ember (active)');
    // The ".." row sums up the parent, the folder rows their own subtrees.
    expect(await texts(page, '.file-row:has(.col-name:text-is("..")) .col-size')).toEqual([statsText(below('war3.w3mod'))]);
    expect(await page.textContent('.dir-row:has(.col-name:text-is("peasant")) .col-size')).toBe(
      statsText(below('war3.w3mod/ember/peasant')),
    );

    await page.click('.breadcrumb-item:text-is("Root")');
    expect(await breadcrumb()).toEqual(['Root']);
    expect(await treeRows()).toContain('▾ember');
    await page.click('.file-list .file-row .col-icon:text-is("📁") >> nth=2');
    expect(await breadcrumb()).toEqual(['Root', 'war3.w3mod']);
    await page.click('.file-row:has(.col-name:text-is("..")) .col-size');
    expect(await breadcrumb()).toEqual(['Root']);
  });

  it('toggles folders without navigating; a folder without sub-folders has no toggle', async () => {
    const toggle = (name: string) => page.click(`.tree-item:has(.tree-label:text-is("${name}")) .tree-toggle`);
    await toggle('war3.w3mod');
    expect(await treeRows()).toContain('▸war3.w3mod');
    expect(await breadcrumb()).toEqual(['Root']);
    await toggle('war3.w3mod');
    await toggle('media');
    const leaf = await page.$eval('.tree-item:has(.tree-label:text-is("Sounds")) .tree-toggle', (t) => t.textContent);
    expect(leaf).toBe(' ');
    const before = await treeRows();
    await page.dispatchEvent('.tree-item:has(.tree-label:text-is("Sounds")) .tree-toggle', 'click');
    expect([await treeRows(), await breadcrumb()]).toEqual([before, ['Root']]);
    // A label click on an open folder navigates and leaves it open.
    await openTreeFolder(page, 'media');
    expect([await treeRows()].flat()).toContain('▾media (active)');
  });
});

describe('listing and sorting', () => {
  it('sorts folders before files by name or size, with the marks on the column titles', async () => {
    await openTreeFolder(page, 'war3.w3mod');
    await page.click('.file-list .dir-row .col-name:text-is("ember")');
    const direct = below('war3.w3mod/ember').filter((f) => f.path.split('/').length === 3);
    const folders = [
      ...new Set(
        below('war3.w3mod/ember')
          .filter((f) => f.path.split('/').length > 3)
          .map((f) => f.path.split('/')[2]),
      ),
    ];
    const folderSize = (name: string) => below(`war3.w3mod/ember/${name}`).reduce((sum, f) => sum + f.size, 0);
    const fileName = (f: SampleFile) => f.path.split('/').pop()!;
    const header = () => texts(page, '.file-list-header > span');

    expect(await header()).toEqual(['', 'Name ▲', 'Size', 'Actions']);
    expect(await listedNames(page)).toEqual([...(await localeSorted(folders)), ...(await localeSorted(direct.map(fileName)))]);

    await page.click('.file-list-header .col-size');
    expect(await header()).toEqual(['', 'Name', 'Size ▲', 'Actions']);
    const bySize = [
      ...(await localeSorted(folders)).sort((a, b) => folderSize(a) - folderSize(b)),
      ...(await localeSorted(direct.map(fileName))).sort(
        (a, b) => direct.find((f) => fileName(f) === a)!.size - direct.find((f) => fileName(f) === b)!.size,
      ),
    ];
    const listed = await listedNames(page);
    expect(listed.slice(0, folders.length).map(folderSize)).toEqual(bySize.slice(0, folders.length).map(folderSize));
    expect(new Set(listed)).toEqual(new Set(bySize));

    await page.click('.file-list-header .col-size');
    expect(await header()).toEqual(['', 'Name', 'Size ▼', 'Actions']);
    const descending = await listedNames(page);
    expect(descending.slice(0, folders.length).map(folderSize)).toEqual(bySize.slice(0, folders.length).map(folderSize).reverse());

    await page.click('.file-list-header .col-name');
    expect(await header()).toEqual(['', 'Name ▲', 'Size', 'Actions']);
    await page.click('.file-list-header .col-name');
    expect(await header()).toEqual(['', 'Name ▼', 'Size', 'Actions']);
    expect(await listedNames(page)).toEqual([
      ...(await localeSorted(folders)).reverse(),
      ...(await localeSorted(direct.map(fileName))).reverse(),
    ]);
    await page.click('.file-list-header .col-name');
  });

  it('shows each file with its icon, size, EKey tooltip and buttons', async () => {
    await openTreeFolder(page, 'media');
    const row = (name: string) =>
      page.$eval(`.file-row:has(.col-name:text-is("${name}"))`, (r) => ({
        icon: r.querySelector('.col-icon')!.textContent,
        tooltip: r.querySelector('.col-name')!.getAttribute('title'),
        size: r.querySelector('.col-size')!.textContent,
        buttons: [...r.querySelectorAll('button')].map((b) => `${b.textContent}${b.title ? `(${b.title})` : ''}`),
      }));
    const license = files.find((f) => f.path === 'media/LICENSE')!;
    expect(await row('LICENSE')).toEqual({
      icon: '📝',
      tooltip: license.ekey,
      size: formatSize(license.size),
      buttons: ['👁(Preview)', '⬇'],
    });
    await openTreeFolder(page, 'Sounds');
    expect((await row('Tone.wav')).buttons).toEqual(['▶(Play)', '👁(Preview)', '⬇']);
    await openTreeFolder(page, 'war3.w3mod');
    await page.click('.file-list .dir-row .col-name:text-is("_listed")');
    await page.click('.file-list .dir-row .col-name:text-is("grunt")');
    await page.click('.file-list .dir-row .col-name:text-is("forest")');
    await page.click('.file-list .dir-row .col-name:text-is("obelisk")');
    expect(await row('tundra-87.mp3')).toMatchObject({ icon: '🔊', size: '—', buttons: ['⬇'] });
    await page.screenshot({ path: `${screenshotDir}browser.png` });
  });
});

describe('search', () => {
  const resultPaths = () => listedNames(page);
  const header = () => page.textContent('.search-header');
  const matching = (pattern: RegExp) =>
    files.filter((f) => pattern.test(f.path) || pattern.test(f.path.split('/').pop()!)).map((f) => f.path);

  it.each([
    ['*.blp', /.*.blp/i],
    ['a.b', /a.b/i],
    ['TEXTURES/?l', /textures\/.l/i],
    [' x', / x/i],
  ])('%j finds every file whose name or path matches, anywhere and without case', async (query, pattern) => {
    await search(page, query);
    const expected = matching(pattern);
    expect(expected.length).toBeLessThan(200);
    expect(await header()).toBe(`Found ${expected.length} results`);
    expect((await resultPaths()).sort()).toEqual(expected.sort());
    expect(new Set(await texts(page, '.file-list .file-row .col-icon'))).toEqual(new Set(expected.length ? ['📄'] : []));
  });

  it('caps at 200 results, keeps them for an invalid pattern, and returns to the listing', async () => {
    await search(page, '*');
    expect(await header()).toBe('Found 200 results (truncated)');
    // Every one of them can be scrolled to, also with only the rows near the view drawn.
    const all = await resultPaths();
    expect([all.length, new Set(all).size]).toEqual([200, 200]);
    await page.screenshot({ path: `${screenshotDir}search.png` });
    await search(page, 'Crate.blp');
    expect([await header(), await resultPaths()]).toEqual(['Found 1 results', ['media/Textures/Crate.blp']]);
    for (const invalid of ['(', '[']) {
      await search(page, invalid);
      expect([await header(), await resultPaths()]).toEqual(['Found 1 results', ['media/Textures/Crate.blp']]);
    }
    await page.click('.search-bar .btn-ghost:text-is("Clear")');
    expect(await page.$('.search-header')).toBeNull();
    expect(await page.inputValue('.search-bar input')).toBe('[');
    await search(page, 'Crate');
    await search(page, '   ');
    expect(await page.$('.search-header')).toBeNull();
    expect(await page.$('.search-bar .btn-ghost')).toBeNull();
  });
  it('takes Tab and Shift+Tab from beside a scrolled list to its first and last rows, as with every row drawn', async () => {
    await search(page, '*');
    expect(await header()).toBe('Found 200 results (truncated)');
    const paths = await resultPaths();
    const controls = 'button:not(:disabled), input:not(:disabled), a[href], [tabindex]:not([tabindex="-1"])';
    const scrollList = (where: 'top' | 'bottom') =>
      page.evaluate(async (to) => {
        const list = document.querySelector('.file-list')!;
        list.scrollTop = to === 'top' ? 0 : list.scrollHeight;
        await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)));
      }, where);
    // The focused control's row, and whether it is that row's first or last control.
    const focusedControl = () =>
      page.evaluate((selector) => {
        const focused = document.activeElement!;
        const row = focused.closest('.file-row');
        const inRow = row ? [...row.querySelectorAll(selector)] : [];
        return {
          row: row?.querySelector('.col-name')?.textContent ?? null,
          first: inRow[0] === focused,
          last: inRow[inRow.length - 1] === focused,
        };
      }, controls);

    // From Clear, past whatever lies between (the tree, where it scrolls, is a stop of its own).
    await scrollList('bottom');
    await page.focus('.search-bar .btn-ghost');
    for (let presses = 0; presses < 4 && !(await page.evaluate(() => !!document.activeElement?.closest('.file-list'))); presses++) {
      await page.keyboard.press('Tab');
    }
    expect(await focusedControl()).toMatchObject({ row: paths[0], first: true });

    // The list ends the page: Shift+Tab from the page's first control goes out of the page, and
    // the next one comes back in at the list's end.
    await scrollList('top');
    await page.evaluate((selector) => document.querySelector<HTMLElement>(selector)!.focus(), controls);
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Shift+Tab');
    expect(await focusedControl()).toMatchObject({ row: paths[paths.length - 1], last: true });

    // Focus given by other means than Tab stays where it was given.
    await scrollList('bottom');
    const given = await page.evaluate(() => {
      const row = document.querySelectorAll('.file-list .file-row')[3];
      row.querySelector('button')!.focus();
      return row.querySelector('.col-name')!.textContent;
    });
    expect(given).not.toBe(paths[3]);
    expect(await focusedControl()).toMatchObject({ row: given, first: true });
  });
});

describe('playback', () => {
  const playButton = (name: string) =>
    page.$eval(`.file-row:has(.col-name:text-is("${name}")) .btn-play-pause`, (b) => `${b.textContent} ${b.getAttribute('title')}`);

  it('toggles one sound at a time and returns to idle when the sound ends', async () => {
    await openTreeFolder(page, 'media');
    await openTreeFolder(page, 'Sounds');
    const press = (name: string) => page.click(`.file-row:has(.col-name:text-is("${name}")) .btn-play-pause`);
    await press('Tone.wav');
    await page.waitForFunction(() => document.querySelector('.btn-play-pause[title="Pause"]'));
    expect([await playButton('Tone.wav'), await playButton('Chime.ogg')]).toEqual(['⏸ Pause', '▶ Play']);
    expect(await page.$eval('audio', (a) => [a.src.startsWith('blob:'), getComputedStyle(a).display])).toEqual([true, 'none']);

    await press('Chime.ogg');
    await page.waitForFunction(() => document.querySelector('.file-row:has([title="Pause"]) .col-name')?.textContent === 'Chime.ogg');
    expect(await playButton('Tone.wav')).toBe('▶ Play');

    await press('Chime.ogg');
    expect(await playButton('Chime.ogg')).toBe('▶ Play');

    await press('Sweep.flac');
    await page.waitForFunction(() => document.querySelector('.btn-play-pause[title="Pause"]'));
    await page.$eval('audio', (a) => a.dispatchEvent(new Event('ended')));
    expect(await playButton('Sweep.flac')).toBe('▶ Play');
  });
});

describe('layout', () => {
  it('never scrolls the page and keeps the tree, size and actions widths when the window narrows', async () => {
    await search(page, '*');
    const measure = () =>
      page.evaluate(() => {
        const width = (selector: string) => document.querySelector(selector)!.getBoundingClientRect().width;
        return {
          pageScrolls: document.documentElement.scrollHeight > innerHeight,
          statusBarShown: document.querySelector('.status-bar')!.getBoundingClientRect().bottom <= innerHeight,
          tree: width('.tree-panel'),
          size: width('.file-list .col-size'),
          actions: width('.file-list .col-actions'),
          bannerSlot: document.querySelector('.download-status-slot')!.getBoundingClientRect().height,
        };
      });
    const fixed = { pageScrolls: false, statusBarShown: true, tree: 260, size: 160, actions: 88, bannerSlot: 32 };
    expect(await measure()).toEqual(fixed);
    await page.setViewportSize({ width: 720, height: 480 });
    try {
      expect(await measure()).toEqual(fixed);
      // The name column gives way, cutting long paths on one line.
      const longest = await page.$$eval('.file-list .file-row .col-name', (cells) => {
        const cell = cells.reduce((a, b) => (b.scrollWidth > a.scrollWidth ? b : a));
        return {
          cut: cell.scrollWidth > cell.clientWidth,
          overflow: getComputedStyle(cell).textOverflow,
          wraps: getComputedStyle(cell).whiteSpace,
        };
      });
      expect(longest).toEqual({ cut: true, overflow: 'ellipsis', wraps: 'nowrap' });
    } finally {
      await page.setViewportSize({ width: 1200, height: 800 });
    }
  });
});
