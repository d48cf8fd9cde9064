// The real application from start to close: the automation build of the app under the test
// display, driven through WebKitWebDriver, its HTTP client reaching the sample CDN through
// http_proxy. One user's session, step by step; each step builds on the one before.
import { existsSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';

import { startSampleCdn, type SampleCdn, type SampleFile } from '../support/sampleCdn.ts';
import {
  closeWindow,
  DrivenApp,
  pageFinders,
  exitWithin,
  freshHome,
  pressKey,
  pressKeysIn,
  typeInto,
  waitForWindows,
  windowsTitled,
} from '../shell/harness.ts';

const root = fileURLToPath(new URL('../..', import.meta.url));
// ctest names the binaries; run on its own the suite takes them from the default build.
process.env.QUILLFERN_AUTOMATION_APP ??= join(root, 'build/src/quillfern-automation');
process.env.QUILLFERN_CLOSE_WINDOW ??= join(root, 'build/tests/shell/close_window');

// Page-side helpers, put in front of every script.
const prelude = `${pageFinders}
const done = arguments[arguments.length - 1];
`;

describe('the application, end to end against the sample CDN', () => {
  let cdn: SampleCdn;
  let app: DrivenApp;
  let downloads: string;
  let window: string;

  // Runs `body` in the page; it ends with `done(value)`.
  const page = <T>(body: string, ...args: unknown[]) =>
    app.execute<T>(`${prelude}try { ${body} } catch (e) { done({ thrown: String(e) }); }`, ...args);

  const act = async (body: string, ...args: unknown[]) => {
    const outcome = await page<{ thrown?: string } | null>(`${body}; done(null);`, ...args);
    if (outcome?.thrown) throw new Error(outcome.thrown);
  };

  const click = (selector: string, text?: string) => act('one(arguments[0], arguments[1] ?? undefined).click()', selector, text ?? null);

  // Polls `expression` in the page until it gives something other than null, false or undefined.
  async function until<T>(what: string, expression: string, ms = 30_000): Promise<T> {
    const deadline = Date.now() + ms;
    let last: unknown;
    for (;;) {
      last = await page<unknown>(`done(${expression})`);
      if (last !== null && last !== false && last !== undefined && !(typeof last === 'object' && 'thrown' in (last as object)))
        return last as T;
      if (Date.now() > deadline) throw new Error(`waited ${ms} ms for ${what}; last: ${JSON.stringify(last)}\n${app.app.stderr()}`);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }

  async function chooserClosed(ms: number): Promise<boolean> {
    const deadline = Date.now() + ms;
    while ((await windowsTitled(app.app.process.pid!, 'Select download folder')).length > 0) {
      if (Date.now() > deadline) return false;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    return true;
  }

  const text = (selector: string) => `(document.querySelector(${JSON.stringify(selector)})?.textContent ?? null)`;
  const statusText = () => page<string>('done(one(".status-bar").textContent.trim())');

  // Into a folder of the listing by its row's name.
  async function openFolder(name: string) {
    await click('.file-row.dir-row .col-name', name);
    await until(
      `the folder ${name}`,
      `[...document.querySelectorAll('.breadcrumb-item, .breadcrumb-entry button')].pop()?.textContent.trim() === ${JSON.stringify(name)}`,
    );
  }

  async function showFolder(...names: string[]) {
    await click('.breadcrumb-item', 'Root');
    await until('the root listing', `!document.querySelector('.breadcrumb-entry')`);
    for (const name of names) await openFolder(name);
  }

  // The row of a file of the current listing or of the search results, by its name cell.
  const fileRow = (name: string) => `one('.file-row .col-name.file-name', ${JSON.stringify(name)}).closest('.file-row')`;

  async function openPreview(name: string) {
    await act(`${fileRow(name)}.querySelector('button[title="Preview"]').click()`);
  }

  // Runs a search as the search bar's field and Enter key would.
  async function search(query: string) {
    await act(
      `
      const field = one('.search-bar input');
      field.value = arguments[0];
      field.dispatchEvent(new Event('input', { bubbles: true }));
      field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));`,
      query,
    );
  }

  async function closePreview() {
    expect(await page<null>(`done(document.querySelector('.preview-error')?.textContent ?? null)`)).toBeNull();
    await click('.preview-close');
    await until('the preview closed', `!document.querySelector('.preview-overlay')`);
  }

  const w3 = () => cdn.build('w3', 'alt'); // Europe serves the second build
  const sampleFile = (path: string): SampleFile => {
    const file = w3().files.find((f) => f.path === path);
    if (!file) throw new Error(`no ${path} in the sample`);
    return file;
  };

  async function expectWritten(files: readonly SampleFile[]) {
    for (const file of files) {
      const written = new Uint8Array(readFileSync(join(downloads, file.path)));
      expect(Buffer.compare(written, await cdn.decoded(file)), file.path).toBe(0);
    }
  }

  beforeAll(async () => {
    if (!process.env.DISPLAY) throw new Error('the application needs a display: run the suite through scripts/test.sh');
    cdn = await startSampleCdn();
    downloads = mkdtempSync(join(tmpdir(), 'quillfern-e2e-downloads-'));
    // The app takes the proxy from its environment: only the sample's, and loopback direct so
    // that the sample's refusing host really refuses.
    for (const name of ['HTTP_PROXY', 'https_proxy', 'HTTPS_PROXY', 'all_proxy', 'ALL_PROXY', 'NO_PROXY']) delete process.env[name];
    app = await DrivenApp.start({
      ...freshHome(),
      http_proxy: cdn.url,
      no_proxy: '127.0.0.1,localhost',
      GSETTINGS_BACKEND: 'memory', // no dconf service on the test display
    });
    await app.setScriptTimeout(60_000);
    [window] = await waitForWindows(app.app.process.pid!, 'Quillfern');
  });

  afterAll(async () => {
    await app?.stop();
    await cdn?.stop();
  });

  test('starts on the welcome panel, disconnected', async () => {
    await until('the welcome panel', `${text('.welcome h2')} === 'Quillfern'`);
    expect(await statusText()).toBe('Disconnected');
  });

  test('connects to the chosen product and region, through "Ready"', async () => {
    // Every text the status bar shows on the way.
    await act(`
      window.stages = [];
      const bar = one('.status-bar');
      new MutationObserver(() => window.stages.push(bar.textContent.trim())).observe(bar, { subtree: true, childList: true, characterData: true });
      const region = one('select[aria-label="Region"]');
      region.value = [...region.options].find((o) => o.textContent === 'Europe').value;
      region.dispatchEvent(new Event('change', { bubbles: true }));
      const product = one('select[aria-label="Product"]');
      product.value = 'w3';
      product.dispatchEvent(new Event('change', { bubbles: true }));`);
    await click('.product-selector-connect', 'Connect');
    await until('the connected badge', `${text('.product-selector-badge')} === 'Connected'`, 60_000);

    expect(await page<string>('done(one(".product-selector-static").textContent)')).toBe('Warcraft III Reforged · Europe');
    const info = await page<string>('done(one(".header-info").textContent)');
    const [name, build, counts] = info.split(' — ');
    expect([name, build]).toEqual(['Warcraft III Reforged', w3().buildName]);
    expect(Number(counts.split(' files, ')[0].replace(/\D/g, ''))).toBe(w3().fileCount);
    const stages = await page<string[]>('done(window.stages)');
    expect(stages.slice(-2)).toEqual(['Ready', 'Connected']);
    expect(await page<string>(`done(one('.status-dot').className)`)).toBe('status-dot connected');
  });

  test('sets the download folder through the native folder chooser', async () => {
    expect(await page<string>(`done(one('.download-overlay-text').textContent)`)).toBe(
      'Select a folder above to browse and download files',
    );
    await click('.download-dir-bar button', 'Set download folder');
    const [chooser] = await waitForWindows(app.app.process.pid!, 'Select download folder');
    // As a user would: the location field, the path, Enter. The chooser takes keys only
    // once it has drawn, so type again while it stays open.
    for (let attempt = 1; ; attempt++) {
      await typeInto(chooser, ['ctrl+l', 'ctrl+a'], downloads);
      await pressKey('Return');
      if (await chooserClosed(2_000)) break;
      if (attempt === 5) throw new Error('the folder chooser took no answer');
    }
    await until('the chosen folder', `${text('.download-dir-path')} === ${JSON.stringify(downloads)}`);
    expect(await page<boolean>(`done(!document.querySelector('.download-overlay'))`)).toBe(true);
    expect(await page<string>(`done(localStorage.getItem('quillfern-download-dir'))`)).toBe(downloads);
  });

  test('cancelling the folder chooser keeps the folder', async () => {
    await click('.download-dir-bar button', 'Change folder');
    const [chooser] = await waitForWindows(app.app.process.pid!, 'Select download folder');
    await closeWindow(chooser);
    expect(await chooserClosed(10_000)).toBe(true);
    expect(await page<string>(`done(one('.download-dir-path').textContent)`)).toBe(downloads);
    expect(await page<string>(`done(localStorage.getItem('quillfern-download-dir'))`)).toBe(downloads);
  });

  test('browses into a folder', async () => {
    await showFolder('media', 'Textures');
    const names = await page<string[]>(`done(find('.file-row .col-name.file-name').map((el) => el.textContent))`);
    const expected = w3()
      .files.filter((f) => f.path.startsWith('media/Textures/'))
      .map((f) => f.path.slice('media/Textures/'.length));
    expect([...names].sort()).toEqual([...expected].sort());
  });

  test('searches the whole tree', async () => {
    await act(`
      const field = one('.search-bar input');
      field.value = '*.mdx';
      field.dispatchEvent(new Event('input', { bubbles: true }));`);
    await act(`one('.search-bar input').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }))`);
    const header = await until<string>('the search results', text('.search-header'));
    const matching = w3()
      .files.filter((f) => /.*\.mdx/i.test(f.path))
      .map((f) => f.path);
    expect(header).toBe(`Found ${Math.min(matching.length, 200)} results${matching.length >= 200 ? ' (truncated)' : ''}`);
    expect(matching).toContain('media/Models/Totem.mdx');
    const shown = await page<string[]>(`done(find('.file-row .col-name.file-name').map((el) => el.textContent))`);
    expect(shown).toEqual(expect.arrayContaining(['media/Models/Totem.mdx']));
    await click('.search-bar button', 'Clear');
    await until('the listing again', `!document.querySelector('.search-header')`);
  });

  test('Tab and Shift+Tab from beside a scrolled result list enter it at its first and last results', async () => {
    await search('*');
    await until('the search results', `${text('.search-header')} === 'Found 200 results (truncated)'`);
    // Scrolls the list to its top or its bottom and gives the name of the row drawn there.
    const scrolledTo = (end: 'top' | 'bottom') =>
      page<string>(`
        const list = one('.file-list');
        list.scrollTop = ${end === 'top' ? 0 : 'list.scrollHeight'};
        requestAnimationFrame(() => setTimeout(() => {
          const rows = find('.file-list .file-row');
          done(rows[${end === 'top' ? 0 : 'rows.length - 1'}].querySelector('.col-name').textContent);
        }));`);
    const focusedRow = () =>
      page<string | null>(`done(document.activeElement.closest('.file-row')?.querySelector('.col-name').textContent ?? null)`);

    const first = await scrolledTo('top');
    const last = await scrolledTo('bottom');
    await act(`one('.search-bar button', 'Clear').focus()`);
    await pressKeysIn(window, ['Tab']);
    expect(await focusedRow()).toBe(first);

    await scrolledTo('top');
    await act(`document.querySelector('button:not(:disabled)').focus()`);
    await pressKeysIn(window, ['shift+Tab']);
    expect(await focusedRow()).toBe(last);
    await click('.search-bar button', 'Clear');
    await until('the listing again', `!document.querySelector('.search-header')`);
  });

  test('previews a texture', async () => {
    // From the keyboard: the button focused, then pressed.
    await act(`const button = ${fileRow('Crate.blp')}.querySelector('button[title="Preview"]'); button.focus(); button.click()`);
    const size = await until<number[]>(
      'the texture picture',
      `(() => { const img = document.querySelector('.preview-image'); return img && img.complete && img.naturalWidth > 0 ? [img.naturalWidth, img.naturalHeight] : null; })()`,
    );
    expect(size[0]).toBeGreaterThan(0);
    // The window holds focus and what it covers takes none; closed, it gives focus back to its button.
    const covered = await page<unknown>(`
      const preview = ${fileRow('Crate.blp')}.querySelector('button[title="Preview"]');
      const before = document.activeElement.getAttribute('aria-label');
      preview.focus();
      done({ before, after: document.activeElement.getAttribute('aria-label'), header: one('.header').inert });`);
    expect(covered).toEqual({ before: 'Close', after: 'Close', header: true });
    await closePreview();
    expect(await page<string>(`done(document.activeElement.getAttribute('title'))`)).toBe('Preview');
  });

  test('gives focus back to the button in its row drawn again, or else to the list, once the list no longer draws the button', async () => {
    await search('*');
    await until('the search results', `${text('.search-header')} === 'Found 200 results (truncated)'`);
    const path = await page<string>(
      `done(find('.file-list .file-row').find((row) => row.querySelector('button[title="Preview"]')).querySelector('.col-name').textContent)`,
    );
    // The focused control as its row's name and its title or text, else the focused element's classes.
    const focused = () =>
      page<string>(`
        const focused = document.activeElement;
        const row = focused.closest('.file-row');
        done(row ? row.querySelector('.col-name').textContent + ' ' + (focused.getAttribute('title') || focused.textContent) : focused.className);`);
    // From the keyboard, whatever the file shows: the button focused and pressed, the window then closed.
    const openFrom = async (name: string) => {
      await act(`const button = ${fileRow(name)}.querySelector('button[title="Preview"]'); button.focus(); button.click()`);
      await until('the preview', `!!document.querySelector('.preview-overlay')`);
    };
    const close = async () => {
      await click('.preview-close');
      await until('the preview closed', `!document.querySelector('.preview-overlay')`);
    };

    // The list scrolled to its end underneath: the row is no longer drawn.
    await openFrom(path);
    await page<null>(`
      const list = one('.file-list');
      list.scrollTop = list.scrollHeight;
      requestAnimationFrame(() => setTimeout(() => done(null)));`);
    expect(await page<number>(`done(find('.file-list .col-name', arguments[0]).length)`, path)).toBe(0);
    await close();
    expect(await focused()).toBe(`${path} Preview`);
    await pressKeysIn(window, ['Tab']);
    expect(await focused()).toBe(`${path} ⬇`);

    // The results replaced by the listing: the listing has focus, and Tab goes on into its rows.
    await openFrom(path);
    await click('.search-bar button', 'Clear');
    await until('the listing again', `!document.querySelector('.search-header')`);
    await close();
    expect(await focused()).toBe('file-list');
    await pressKeysIn(window, ['Tab']);
    expect(await page<boolean>(`done(document.activeElement.matches('.file-list .file-row button'))`)).toBe(true);
    expect(await page<boolean>(`done(one('.file-list').hasAttribute('tabindex'))`)).toBe(false);
  });

  test('previews a model and draws it with its textures', async () => {
    await showFolder('media', 'Models');
    await openPreview('Totem.mdx');
    const statuses = await until<string[]>(
      'the model textures',
      `(() => { const items = find('.preview-texture-debug-item .preview-texture-debug-status'); return items.length ? items.map((el) => el.textContent) : null; })()`,
    );
    expect(statuses).toContain('✓');
    // Read the frame right after the viewer has drawn it: a callback queued now runs after the viewer's.
    const drawn = await page<number>(`
      const canvas = one('canvas.preview-canvas');
      const gl = canvas.getContext('webgl2') ?? canvas.getContext('webgl');
      requestAnimationFrame(() => {
        const pixels = new Uint8Array(canvas.width * canvas.height * 4);
        gl.readPixels(0, 0, canvas.width, canvas.height, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
        let differing = 0;
        for (let i = 0; i < pixels.length; i += 4) if (Math.abs(pixels[i] - 38) > 8 || Math.abs(pixels[i + 1] - 38) > 8 || Math.abs(pixels[i + 2] - 38) > 8) differing++;
        done(differing);
      });`);
    expect(drawn).toBeGreaterThan(1000);
    await closePreview();
  });

  test('downloads a single file, decoded, at its tree path', async () => {
    await showFolder('media', 'Textures');
    await act(`[...${fileRow('Crate.blp')}.querySelectorAll('button')].find((b) => b.textContent === '⬇').click()`);
    const file = sampleFile('media/Textures/Crate.blp');
    await until(
      'the single download to end',
      `!document.querySelector('.download-banner') && !one('.file-row .col-name.file-name', 'Crate.blp').closest('.file-row').querySelector('button[disabled]')`,
    );
    await expectWritten([file]);
  });

  test('downloads a folder with everything below it', async () => {
    await showFolder();
    await act(`one('.file-row.dir-row .col-name', 'media').closest('.file-row').querySelector('button[title="Download folder"]').click()`);
    const media = w3().files.filter((f) => f.path.startsWith('media/'));
    const banner = await until<string>(
      'the folder download to end',
      `document.querySelector('.download-banner-done')?.textContent.trim() ?? null`,
      60_000,
    );
    expect(banner).toBe(`✓Downloaded ${media.length} files`);
    await expectWritten(media);
  });

  test('a folder download with failures writes the rest and sums up in a native message box', async () => {
    await showFolder();
    await act(
      `one('.file-row.dir-row .col-name', 'war3.w3mod').closest('.file-row').querySelector('button[title="Download folder"]').click()`,
    );
    // Files without a location are left out; lost and encrypted ones fail on the host.
    const items = w3().files.filter((f) => f.path.startsWith('war3.w3mod/') && f.placement !== 'none');
    const failing = items.filter((f) => f.placement === 'lost' || f.encrypted);
    expect(failing.length).toBeGreaterThan(0);
    const ok = items.length - failing.length;
    const banner = await until<string>(
      'the folder download to end',
      `document.querySelector('.download-banner-done')?.textContent.trim() ?? null`,
      60_000,
    );
    expect(banner).toBe(`✓Downloaded ${ok}/${items.length} files (${failing.length} errors)`);
    const boxes = (await waitForWindows(app.app.process.pid!, 'Quillfern', 2)).filter((id) => id !== window);
    expect(boxes).toHaveLength(1);
    await closeWindow(boxes[0]);
    await expectWritten(items.filter((f) => !failing.includes(f)));
    for (const file of failing) expect(existsSync(join(downloads, file.path)), file.path).toBe(false);
  });

  test('closing the window ends the application with exit code 0', async () => {
    await closeWindow(window);
    expect(await exitWithin(app.app, 10_000)).toBe(0);
  });
});
