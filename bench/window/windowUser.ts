// A user of the application's own window, for the benchmarks: the automation build under the
// display, driven through WebKitWebDriver as the end-to-end tests drive it, its HTTP client
// reaching the sample CDN through http_proxy. Every step is a click or a keystroke on the page;
// every time is the page's own clock (performance.now) from the input to the frame that shows
// its answer, so that a page busy on its main thread counts against it.
import { DrivenApp, freshHome, pageFinders, sleep } from '../../tests/shell/harness.ts';
import { sampleRss } from './webProcess.ts';

// Page-side helpers, put in front of every script, as the end-to-end tests have them; `bench`
// keeps the marks that the steps leave behind, and `shown` runs once a frame after a change.
const prelude = `${pageFinders}
const bench = (window.__bench ??= {});
const watch = (name, test) => {
  bench[name] = null;
  const look = () => {
    if (bench[name] !== null || !test()) return false;
    const changed = performance.now();
    bench[name] = { changed, shown: null };
    requestAnimationFrame(() => (bench[name].shown = performance.now()));
    return true;
  };
  if (look()) return;
  const observer = new MutationObserver(() => look() && observer.disconnect());
  observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
};
const done = arguments[arguments.length - 1];
`;

export interface Mark {
  /** From the input to the change of the page, ms. */
  changed: number;
  /** From the input to the frame that shows it, ms. */
  shown: number;
}

export class WindowUser {
  private constructor(readonly driven: DrivenApp) {}

  /** Starts the application with a storage of its own, its HTTP client pointed at `proxy`. */
  static async start(proxy: string): Promise<WindowUser> {
    if (!process.env.DISPLAY) throw new Error('the application needs a display (DISPLAY)');
    const env: Record<string, string> = { ...freshHome(), http_proxy: proxy, no_proxy: '127.0.0.1,localhost', GSETTINGS_BACKEND: 'memory' };
    for (const name of ['HTTP_PROXY', 'https_proxy', 'HTTPS_PROXY', 'all_proxy', 'ALL_PROXY', 'NO_PROXY']) env[name] = '';
    const driven = await DrivenApp.start(env);
    await driven.setScriptTimeout(120_000);
    return new WindowUser(driven);
  }

  get pid(): number {
    return this.driven.app.process.pid!;
  }

  async stop(): Promise<void> {
    await this.driven.stop();
    await Promise.race([this.driven.app.exited, sleep(5_000)]);
  }

  /** Runs `body` in the page; it ends with `done(value)`. */
  async page<T>(body: string, ...args: unknown[]): Promise<T> {
    const outcome = await this.driven.execute<T | { thrown: string }>(
      `${prelude}try { ${body} } catch (e) { done({ thrown: String(e) }); }`,
      ...args,
    );
    if (outcome && typeof outcome === 'object' && 'thrown' in outcome)
      throw new Error(`${outcome.thrown}\n${this.driven.app.stderr().slice(-2000)}`);
    return outcome as T;
  }

  act(body: string, ...args: unknown[]): Promise<null> {
    return this.page<null>(`${body}; done(null);`, ...args);
  }

  /**
   * Waits until `expression` gives something other than null, false or undefined. The page
   * looks itself, so that few driver calls come in between the work that is timed.
   */
  async until<T>(what: string, expression: string, ms = 300_000): Promise<T> {
    const deadline = Date.now() + ms;
    for (;;) {
      const value = await this.page<unknown>(`
        const given = (v) => v !== null && v !== false && v !== undefined;
        const until = performance.now() + 10000;
        const look = () => {
          const value = (${expression});
          if (given(value) || performance.now() > until) done(given(value) ? value : null);
          else setTimeout(look, 50);
        };
        look();`);
      if (value !== null) return value as T;
      if (Date.now() > deadline) throw new Error(`waited ${ms} ms for ${what}`);
    }
  }

  /** The mark a step left under `name`, once its frame is shown. */
  mark(name: string, ms?: number): Promise<Mark> {
    return this.until<Mark>(
      `the mark ${name}`,
      `bench.${name}?.shown != null && { changed: bench.${name}.changed - bench.${name}Input, shown: bench.${name}.shown - bench.${name}Input }`,
      ms,
    );
  }

  setDownloadFolder(dir: string): Promise<null> {
    return this.act(`localStorage.setItem('quillfern-download-dir', arguments[0])`, dir);
  }

  /**
   * Chooses product and region, clicks Connect and waits for the file listing. The marks:
   * "Ready" in the status bar, and the connected listing. Also gives the web process's peak
   * resident memory while connecting.
   */
  async connect(product: string, region: string): Promise<{ ready: Mark; listing: Mark; peakRss: number | null }> {
    await this.act(
      `
      const region = one('select[aria-label="Region"]');
      region.value = String(arguments[1]);
      region.dispatchEvent(new Event('change', { bubbles: true }));
      const product = one('select[aria-label="Product"]');
      product.value = arguments[0];
      product.dispatchEvent(new Event('change', { bubbles: true }));`,
      product,
      ['us', 'eu', 'kr', 'cn'].indexOf(region),
    );
    const rss = sampleRss(this.pid);
    await this.act(`
      watch('ready', () => document.querySelector('.status-bar')?.textContent.trim() === 'Ready');
      watch('listing', () => document.querySelector('.product-selector-badge')?.textContent === 'Connected' && document.querySelector('.file-row') !== null);
      bench.readyInput = bench.listingInput = performance.now();
      one('.product-selector-connect', 'Connect').click()`);
    const listing = await this.mark('listing');
    const ready = await this.mark('ready');
    return { ready, listing, peakRss: rss.stop() };
  }

  async disconnect(): Promise<void> {
    await this.act(`one('.product-selector button', 'Disconnect').click()`);
    await this.until('the disconnected status', `document.querySelector('.status-bar')?.textContent.trim() === 'Disconnected'`);
  }

  /** Into a folder of the listing by its row's name. */
  async openFolder(name: string): Promise<void> {
    await this.act(`one('.file-row.dir-row .col-name', arguments[0]).click()`, name);
    await this.until(
      `the folder ${name}`,
      `[...document.querySelectorAll('.breadcrumb-item, .breadcrumb-entry button')].pop()?.textContent.trim() === ${JSON.stringify(name)}`,
    );
  }

  async showRoot(): Promise<void> {
    await this.act(`one('.breadcrumb-item', 'Root').click()`);
    await this.until('the root listing', `!document.querySelector('.breadcrumb-entry')`);
  }

  /**
   * Opens `folder`, then its first sub-folders until a file with a Preview button shows, and
   * previews that file (a text file when there is one). Gives its name, the mark of the
   * preview's content (or failure) and what the preview showed.
   */
  async previewFirstFile(folder: string): Promise<{ name: string; mark: Mark; shows: string }> {
    await this.showRoot();
    await this.openFolder(folder);
    const previewable = `find('.file-row').filter((row) => row.querySelector('.col-name.file-name') && row.querySelector('button[title="Preview"]'))`;
    for (let depth = 0; !(await this.page<boolean>(`done(${previewable}.length > 0)`)); depth++) {
      if (depth === 4) throw new Error(`no previewable file below ${folder}`);
      await this.openFolder(
        await this.page<string>(
          `done(find('.file-row.dir-row .col-name').map((el) => el.textContent.trim()).find((name) => name !== '..'))`,
        ),
      );
    }
    const name = await this.page<string>(`
      const rows = ${previewable};
      const row = rows.find((r) => r.querySelector('.col-name.file-name').textContent.endsWith('.txt')) ?? rows[0];
      watch('preview', () => {
        const body = document.querySelector('.preview-body');
        return body !== null && body.firstElementChild !== null && !body.querySelector('.preview-loading');
      });
      bench.previewInput = performance.now();
      row.querySelector('button[title="Preview"]').click();
      done(row.querySelector('.col-name.file-name').textContent.trim());`);
    const mark = await this.mark('preview');
    const shows = await this.page<string>(`done(document.querySelector('.preview-body').firstElementChild.className)`);
    await this.act(`one('.preview-close').click()`);
    await this.until('the preview closed', `!document.querySelector('.preview-overlay')`);
    return { name, mark, shows };
  }

  /**
   * Opens `folder` of the root listing and previews the model `name` in it. Gives the mark of
   * the frame that shows the model's canvas and its texture list, and the list's title.
   */
  async previewModel(folder: string, name: string): Promise<{ mark: Mark; title: string }> {
    await this.showRoot();
    await this.openFolder(folder);
    await this.act(
      `
      const row = find('.file-row').find((r) => r.querySelector('.col-name.file-name')?.textContent.trim() === arguments[0]);
      watch('model', () => document.querySelector('.preview-texture-debug, .preview-error') !== null);
      bench.modelInput = performance.now();
      row.querySelector('button[title="Preview"]').click()`,
      name,
    );
    const mark = await this.mark('model');
    const shown = await this.page<{ title: string | null; error: string | null }>(`done({
      title: document.querySelector('.preview-canvas') ? document.querySelector('.preview-texture-debug-title')?.textContent.trim() ?? null : null,
      error: document.querySelector('.preview-error')?.textContent ?? null,
    })`);
    if (shown.title === null) throw new Error(`the preview of ${name} shows no model and texture list: ${shown.error}`);
    await this.act(`one('.preview-close').click()`);
    await this.until('the preview closed', `!document.querySelector('.preview-overlay')`);
    return { mark, title: shown.title };
  }

  /** Types `query` into the search box, presses Enter; gives the mark of the results' header and its text. */
  async search(query: string): Promise<{ mark: Mark; header: string }> {
    await this.act(
      `
      const field = one('.search-bar input');
      field.value = arguments[0];
      field.dispatchEvent(new Event('input', { bubbles: true }));`,
      query,
    );
    await this.act(`
      watch('search', () => (document.querySelector('.search-header')?.textContent ?? '').startsWith('Found'));
      bench.searchInput = performance.now();
      one('.search-bar input').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }))`);
    const mark = await this.mark('search');
    const header = await this.page<string>(`done(one('.search-header').textContent.trim())`);
    await this.act(`one('.search-bar button', 'Clear').click()`);
    await this.until('the listing again', `!document.querySelector('.search-header')`);
    return { mark, header };
  }

  /**
   * Clicks the download button of a folder of the root listing. Gives the count of files its
   * row shows, the mark of the banner, and the longest time between two frames from the click
   * until `calmMs` after the banner; `folderDownloadDone` waits for the end of the same download.
   */
  async downloadFolder(name: string, calmMs = 5_000): Promise<{ files: number; banner: Mark; longestFrameGap: number }> {
    await this.showRoot();
    const files = await this.page<number>(
      `done(Number(one('.file-row.dir-row .col-name', arguments[0]).closest('.file-row').querySelector('.col-size').textContent.split(' files')[0].replace(/\\D/g, '')))`,
      name,
    );
    await this.act(
      `
      const button = one('.file-row.dir-row .col-name', arguments[0]).closest('.file-row').querySelector('button[title="Download folder"]');
      watch('banner', () => document.querySelector('.download-banner') !== null);
      watch('finished', () => document.querySelector('.download-banner-done') !== null);
      bench.bannerInput = bench.finishedInput = performance.now();
      bench.frameGap = 0;
      let last = bench.bannerInput;
      const frame = (now) => {
        bench.frameGap = Math.max(bench.frameGap, now - last);
        last = now;
        if (bench.banner?.shown == null || now - bench.banner.shown < arguments[1]) requestAnimationFrame(frame);
        else bench.calm = true;
      };
      bench.calm = false;
      requestAnimationFrame(frame);
      button.click()`,
      name,
      calmMs,
    );
    const banner = await this.mark('banner');
    const longestFrameGap = await this.until<number>('the page to calm down', `bench.calm && bench.frameGap`);
    return { files, banner, longestFrameGap };
  }

  /** Waits for the folder download's closing banner; gives its text and the ms from the click. */
  async folderDownloadDone(ms = 600_000): Promise<{ text: string; ms: number }> {
    const mark = await this.mark('finished', ms);
    const text = await this.page<string>(`done(one('.download-banner-done').textContent.trim())`);
    return { text, ms: mark.changed };
  }
}
