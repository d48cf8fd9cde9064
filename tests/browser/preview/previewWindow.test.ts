import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { focusStops, search } from '../ui/uiPage.ts';
import { closePreview, openPreview, pageErrors, screenshotDir, startPreviewSession, type PreviewSession } from './previewPage.ts';

let session: PreviewSession;
beforeAll(async () => {
  session = await startPreviewSession();
});
// A failed case must not leave its window over the browser for the next one.
afterEach(async () => {
  if (await session.page.locator('.preview-overlay').count()) await closePreview(session.page);
});
afterAll(async () => {
  await session?.stop();
});

/** The shown picture's natural size, its source's type and whether every pixel is fully transparent. */
async function shownPicture() {
  const page = session.page;
  await page.waitForSelector('.preview-image-wrap img.preview-image');
  return page.$eval('img.preview-image', async (img: HTMLImageElement) => {
    await img.decode();
    const canvas = document.createElement('canvas');
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const context = canvas.getContext('2d')!;
    context.drawImage(img, 0, 0);
    const pixels = context.getImageData(0, 0, canvas.width, canvas.height).data;
    let transparent = true;
    for (let i = 3; i < pixels.length; i += 4) transparent &&= pixels[i] === 0;
    return { size: `${img.naturalWidth}x${img.naturalHeight}`, type: img.src.slice(0, img.src.indexOf(';')), alt: img.alt, transparent };
  });
}

/** The focused control as its file row's path and its title or text; outside the rows, the focused element's tag and classes. */
function focusedControl() {
  return session.page.evaluate(() => {
    const focused = document.activeElement!;
    const row = focused.closest('.file-row');
    if (!row) return `${focused.tagName.toLowerCase()}.${[...focused.classList].join('.')}`;
    return `${row.querySelector('.col-name')!.getAttribute('title')} ${focused.getAttribute('title') || focused.textContent}`;
  });
}

describe('preview window', () => {
  it.each([
    // media path, size, source type, fully transparent
    ['Textures/Crate.blp', '64x64', 'data:image/png', false],
    ['Textures/Glow.blp', '64x64', 'data:image/png', false],
    ['Textures/Palette.blp', '64x64', 'data:image/png', false],
    ['Textures/Leaves.blp', '64x64', 'data:image/png', false],
    ['Textures/Stone.dds', '64x64', 'data:image/png', false],
    ['Textures/Metal.dds', '64x64', 'data:image/png', false],
    ['Textures/Glass.dds', '64x64', 'data:image/png', false],
    ['Textures/Normal.dds', '64x32', 'data:image/png', true],
    ['Pictures/Sunset.jpg', '96x64', 'data:image/jpeg', false],
    ['Pictures/image.PNG', '48x48', 'data:image/png', false],
    ['Pictures/Spin.gif', '32x32', 'data:image/gif', false],
  ])('shows %s as a %s picture', async (path, size, type, transparent) => {
    await openPreview(session.page, path);
    const name = path.split('/').pop();
    expect(await session.page.textContent('.preview-title')).toBe(name);
    expect(await shownPicture()).toEqual({ size, type, alt: name, transparent });
    if (path === 'Textures/Leaves.blp' || path === 'Textures/Glass.dds') {
      await session.page.screenshot({ path: `${screenshotDir}${name}.png` });
    }
    await closePreview(session.page);
  });

  it.each([
    ['Docs/Broken.txt', 'before \uFFFD\uFFFD middle \uFFFD( after\n'],
    ['Docs/Settings.ini', '[window]\nwidth=640\nheight=480\n'],
    ['LICENSE', 'The sample media may be used for anything; they show no work of anyone.\n'],
  ])('shows %s as read-only text', async (path, text) => {
    await openPreview(session.page, path);
    const area = session.page.locator('textarea.preview-textarea');
    expect(await area.inputValue()).toBe(text);
    expect(await area.evaluate((el: HTMLTextAreaElement) => [el.readOnly, el.spellcheck, el.getAttribute('aria-label')])).toEqual([
      true,
      false,
      'File content',
    ]);
    if (path === 'Docs/Broken.txt') await session.page.screenshot({ path: `${screenshotDir}Broken.txt.png` });
    await closePreview(session.page);
  });

  it('shows model text preformatted', async () => {
    await openPreview(session.page, 'Models/Totem.mdl');
    const text = await session.page.textContent('pre.preview-text');
    expect(text).toMatch(/^Version \{\n\tFormatVersion 800,/);
    expect(text).toContain('\t\tImage "Textures\\Crate.blp",\n');
    await closePreview(session.page);
  });

  it.each([
    ['Sounds/Tone.wav', 'audio', 'data:audio/wav'],
    ['Sounds/Chime.ogg', 'audio', 'data:audio/ogg'],
    ['Sounds/Sweep.flac', 'audio', 'data:audio/flac'],
    ['Video/Clip.avi', 'video', 'data:video/x-msvideo'],
  ])('shows a player for %s', async (path, tag, type) => {
    await openPreview(session.page, path);
    const player = await session.page.waitForSelector(`.preview-${tag}-wrap ${tag}.preview-${tag}`);
    expect(await player.evaluate((el: HTMLMediaElement) => [el.controls, el.getAttribute('aria-label'), el.src.split(';')[0]])).toEqual([
      true,
      path.split('/').pop(),
      type,
    ]);
    if (tag === 'audio') {
      // The page's policy admits media from data URLs: the sound loads (Chromium plays no AVI, so the video is not asked).
      const loaded = await player.evaluate(
        (el: HTMLMediaElement) =>
          new Promise<boolean>((resolve) => {
            if (el.readyState > 0) resolve(true);
            el.onloadedmetadata = () => resolve(true);
            el.onerror = () => resolve(false);
          }),
      );
      expect(loaded).toBe(true);
    }
    await closePreview(session.page);
  });

  it.each([
    ['Textures/Modern.blp', 'Error: BLP0/BLP2 not supported'],
    ['Textures/Legacy.dds', 'Error: Unsupported FourCC code: DXT2'],
  ])('shows the refusal of %s on its error line', async (path, line) => {
    await openPreview(session.page, path);
    const error = await session.page.waitForSelector('.preview-error');
    expect(await error.textContent()).toBe(line);
    expect(await error.$eval('strong', (el) => el.textContent)).toBe('Error');
    await closePreview(session.page);
  });

  it('closes by the overlay and the close button only', async () => {
    const page = session.page;
    await openPreview(page, 'Docs/Settings.ini');
    await page.keyboard.press('Escape');
    await page.click('.preview-body');
    await page.click('.preview-header');
    expect(await page.locator('.preview-overlay').count()).toBe(1);
    await page.mouse.click(5, 5); // the dimmed area around the window
    await page.waitForSelector('.preview-overlay', { state: 'detached' });

    await openPreview(page, 'Docs/Settings.ini');
    await page.focus('.preview-close');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.preview-overlay', { state: 'detached' });
  });

  it('keeps the keyboard in the window while it is open, and gives focus back to the button that opened it', async () => {
    const page = session.page;
    await openPreview(page, 'Docs/Settings.ini');
    expect(await page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('Close');
    for (const key of ['Tab', 'Shift+Tab'] as const) {
      const stops = await focusStops(page, key, '.preview-modal');
      expect(stops.filter((stop) => !stop.within)).toEqual([]);
      expect(stops.map((stop) => stop.element)).toContain('textarea.preview-textarea ""');
    }
    await page.mouse.click(5, 5); // the dimmed area around the window
    await page.waitForSelector('.preview-overlay', { state: 'detached' });
    expect(await focusedControl()).toBe('media/Docs/Settings.ini Preview');
  });

  it('gives focus back to the button in its row drawn again when the window shrank so that the list no longer drew it', async () => {
    const page = session.page;
    await search(page, '*');
    // The lowest row in view with a Preview button: a smaller window draws the list's top rows only.
    const path = await page.evaluate(() => {
      const view = document.querySelector('.file-list')!.getBoundingClientRect();
      const rows = [...document.querySelectorAll('.file-list .file-row')].filter(
        (row) => row.querySelector('button[title="Preview"]') && row.getBoundingClientRect().bottom <= view.bottom,
      );
      return rows[rows.length - 1].querySelector('.col-name')!.getAttribute('title')!;
    });
    const row = page.locator('.file-row', { has: page.locator(`.col-name[title="${path}"]`) });
    await row.locator('button[title="Preview"]').click();
    await page.waitForSelector('.preview-overlay');
    await page.setViewportSize({ width: 1200, height: 300 });
    try {
      await expect.poll(() => row.count()).toBe(0);
      await page.keyboard.press('Enter'); // on the close button, which the small window cuts off
      await page.waitForSelector('.preview-overlay', { state: 'detached' });
      expect(await focusedControl()).toBe(`${path} Preview`);
      await page.keyboard.press('Tab');
      expect(await focusedControl()).toBe(`${path} ⬇`);
    } finally {
      await page.setViewportSize({ width: 1200, height: 800 });
    }
  });

  it('gives focus to the list that stands where the one that held the button was, so that Tab goes on from there', async () => {
    const page = session.page;
    await openPreview(page, 'Docs/Settings.ini');
    // The covered Clear button takes a click from script: the folder's listing replaces the results.
    await page.$eval('.search-bar .btn-ghost', (button: HTMLButtonElement) => button.click());
    await page.waitForSelector('.search-header', { state: 'detached' });
    await closePreview(page);
    expect(await focusedControl()).toBe('div.file-list');
    await page.keyboard.press('Tab');
    expect(await page.evaluate(() => document.activeElement!.matches('.file-list .file-row button'))).toBe(true);
  });

  it("shows one file's title and content together, even when the browser's rows are pressed from script", async () => {
    const page = session.page;
    await search(page, 'media/Docs/*');
    const previewButton = (name: string) => `.file-row:has(.col-name[title="media/Docs/${name}"]) button[title="Preview"]`;
    await page.click(previewButton('Settings.ini'));
    await page.waitForSelector('.preview-textarea');
    // The covered rows take no click from the pointer or the keyboard; one from script still reaches them.
    await page.$eval(previewButton('Readme.txt'), (button: HTMLButtonElement) => button.click());
    const readme = readFileSync(new URL('../../../tools/sample-cdn/media/Docs/Readme.txt', import.meta.url), 'utf8');
    const shown = () =>
      page.evaluate(() => ({
        title: document.querySelector('.preview-title')?.textContent,
        text: document.querySelector<HTMLTextAreaElement>('.preview-textarea')?.value,
      }));
    await expect.poll(shown).toEqual({ title: 'Readme.txt', text: readme });
    await closePreview(page);
  });

  it('leaves no trace when closed while the file still downloads', async () => {
    const page = session.page;
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    let holding = 0;
    await page.route('**/ipc/fetch_*', async (route) => {
      holding++;
      await held;
      await route.continue().catch(() => {});
    });
    await session.dev.clearAlerts();
    const before = session.console.length;
    await openPreview(page, 'Textures/Modern.blp'); // would end on an error line
    await page.waitForSelector('.preview-loading[aria-busy="true"][aria-label="Loading"] .preview-spinner');
    expect(holding).toBeGreaterThan(0);
    await closePreview(page);
    release();
    await page.waitForTimeout(500);
    await page.unroute('**/ipc/fetch_*');
    expect(await page.locator('.preview-overlay, .preview-error').count()).toBe(0);
    expect(pageErrors(session, before)).toEqual([]);
    expect(await session.dev.alerts()).toEqual([]);
  });
});
