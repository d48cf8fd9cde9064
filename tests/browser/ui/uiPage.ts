// The page as quillfern-devserver serves it, over the sample CDN, in headless Chromium.
//
//   const ui = await startUi({ pickFolder: dir });      // sample CDN + dev server + browser
//   const page = await ui.newPage();                     // fresh storage each time
//   await connect(page, 'U.S.', 'w3');
//   ui.console(page)                                     // what the page wrote to its console
//   await ui.stop();
import { mkdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { launchChromium } from '../../support/chromium.ts';
import { startDevserver, type Devserver } from '../../support/devserver.ts';
import { startSampleCdn, type SampleCdn, type SampleCdnOptions } from '../../support/sampleCdn.ts';

export const screenshotDir = fileURLToPath(new URL('./screenshots/', import.meta.url));

export interface Ui {
  cdn: SampleCdn;
  dev: Devserver;
  newPage(): Promise<Page>;
  console(page: Page): string[];
  stop(): Promise<void>;
}

export async function startUi(options: { cdn?: SampleCdnOptions; pickFolder?: string } = {}): Promise<Ui> {
  const cdn = await startSampleCdn(options.cdn);
  const dev = await startDevserver({ proxy: cdn.url, pickFolder: options.pickFolder }).catch(async (e) => {
    await cdn.stop();
    throw e;
  });
  let browser: Browser;
  try {
    browser = await launchChromium();
  } catch (e) {
    await Promise.all([dev.stop(), cdn.stop()]);
    throw e;
  }
  const contexts: BrowserContext[] = [];
  const logs = new WeakMap<Page, string[]>();
  mkdirSync(screenshotDir, { recursive: true });
  return {
    cdn,
    dev,
    async newPage() {
      const context = await browser.newContext({ viewport: { width: 1200, height: 800 } });
      contexts.push(context);
      const page = await context.newPage();
      const log: string[] = [];
      logs.set(page, log);
      page.on('console', (m) => log.push(`${m.type()}: ${m.text()}`));
      page.on('pageerror', (e) => log.push(`pageerror: ${e.message}`));
      await page.goto(dev.url);
      return page;
    },
    console: (page) => logs.get(page) ?? [],
    async stop() {
      await browser.close();
      await Promise.all([dev.stop(), cdn.stop()]);
    },
  };
}

/** Picks a region and a product by their names and connects; resolves once connected. */
export async function connect(page: Page, region: string, product: string): Promise<void> {
  await page.selectOption('select[aria-label="Region"]', { label: region });
  await page.selectOption('select[aria-label="Product"]', { label: product });
  await page.click('.product-selector-connect');
  await page.waitForSelector('.product-selector-badge', { timeout: 60_000 });
}

/** Texts of the elements that match, in document order. */
export function texts(page: Page, selector: string): Promise<string[]> {
  return page.$$eval(selector, (elements) => elements.map((e) => e.textContent ?? ''));
}

/**
 * The names of every row of the file list, in order, ".." left out. Only rows near the view are
 * drawn, so the list is scrolled through from the top.
 */
export async function listedNames(page: Page): Promise<string[]> {
  const names = await page.evaluate(async () => {
    const list = document.querySelector('.file-list')!;
    const seen = new Set<string>();
    for (let top = 0; ; top += list.clientHeight / 2) {
      list.scrollTop = top;
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)));
      for (const cell of list.querySelectorAll('.file-row .col-name')) seen.add(cell.textContent ?? '');
      if (list.scrollTop + list.clientHeight >= list.scrollHeight) break;
    }
    list.scrollTop = 0;
    return [...seen];
  });
  return names.filter((name) => name !== '..');
}

export async function openTreeFolder(page: Page, name: string): Promise<void> {
  await page.click(`.tree-label:text-is("${name}")`);
}

export async function search(page: Page, query: string): Promise<void> {
  await page.fill('.search-bar input', query);
  await page.press('.search-bar input', 'Enter');
}

/** Sets the download folder through the folder bar, the dev server answering the picker with `folder`. */
export async function chooseFolder(ui: Ui, page: Page, folder: string | null): Promise<void> {
  await ui.dev.setPickFolder(folder);
  await page.click('.download-dir-bar .btn');
  if (folder !== null) await page.waitForSelector(`.download-dir-path:text-is("${folder}")`);
}

export interface FocusStop {
  /** The focused element's tag, classes and text. */
  element: string;
  /** Whether it lies in an element that matches the selector given. */
  within: boolean;
}

/**
 * Presses `key` (Tab or Shift+Tab) `presses` times and gives where focus stopped each time; the
 * page's body, where focus passes when it leaves the page's last element, is left out.
 */
export async function focusStops(page: Page, key: 'Tab' | 'Shift+Tab', within: string, presses = 12): Promise<FocusStop[]> {
  const stops: FocusStop[] = [];
  for (let i = 0; i < presses; i++) {
    await page.keyboard.press(key);
    const stop = await page.evaluate((selector) => {
      const focused = document.activeElement;
      if (!focused || focused === document.body) return null;
      const text = (focused.textContent ?? '').trim().slice(0, 30);
      return {
        element: `${focused.tagName.toLowerCase()}.${[...focused.classList].join('.')} "${text}"`,
        within: !!focused.closest(selector),
      };
    }, within);
    if (stop !== null) stops.push(stop);
  }
  return stops;
}
