// The page over the sample CDN (see ../ui/uiPage.ts), connected to the w3
// sample build, with the preview window opened through the file browser's search.
import { mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { fileURLToPath } from 'node:url';
import type { Page } from 'playwright-core';
import type { Devserver } from '../../support/devserver.ts';
import { chooseFolder, connect, search, startUi } from '../ui/uiPage.ts';

export const screenshotDir = fileURLToPath(new URL('./screenshots/', import.meta.url));

export interface PreviewSession {
  page: Page;
  dev: Devserver;
  /** What the page wrote to its console, and uncaught page errors as "pageerror: ...". */
  console: string[];
  stop(): Promise<void>;
}

/** `initScript` runs in the page before the page's own script. */
export async function startPreviewSession(initScript?: () => void): Promise<PreviewSession> {
  const ui = await startUi();
  try {
    const page = await ui.newPage();
    if (initScript) {
      await page.addInitScript(initScript);
      await page.reload();
    }
    await connect(page, 'U.S.', 'Warcraft III Reforged');
    // The browser stays covered until a download folder is chosen; previews write nothing there.
    await chooseFolder(ui, page, tmpdir());
    mkdirSync(screenshotDir, { recursive: true });
    return { page, dev: ui.dev, console: ui.console(page), stop: ui.stop };
  } catch (failure) {
    await ui.stop();
    throw failure;
  }
}

/** Uncaught errors and console errors since `from`; a resource the page asks for and the server lacks (its icon) aside. */
export function pageErrors(session: PreviewSession, from = 0): string[] {
  return session.console
    .slice(from)
    .filter((line) => /^(error|pageerror):/.test(line) && !line.startsWith('error: Failed to load resource'));
}

/** Finds the sample media file by its path below "media/" and presses its preview button. */
export async function openPreview(page: Page, mediaPath: string): Promise<void> {
  const path = `media/${mediaPath}`;
  await search(page, path.replace(/[.]/g, '\\.'));
  const row = page.locator('.file-row', { has: page.locator(`.col-name[title="${path}"]`) });
  await row.locator('button[title="Preview"]').click();
  await page.waitForSelector('.preview-overlay');
}

export async function closePreview(page: Page): Promise<void> {
  await page.click('.preview-close');
  await page.waitForSelector('.preview-overlay', { state: 'detached' });
}
