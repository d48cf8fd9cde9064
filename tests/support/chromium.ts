// Headless Chromium as this machine has it (Debian's /usr/bin/chromium), with the
// flags the project's browser tests and benchmarks use:
//
//   const browser = await launchChromium();
//   const page = await browser.newPage();
import { chromium, type Browser } from 'playwright-core';

const chromiumFlags = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];

export function launchChromium(): Promise<Browser> {
  return chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: chromiumFlags });
}
