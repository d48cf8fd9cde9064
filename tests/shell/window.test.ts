// The real application binary: its window, the embedded page, closing, and starting
// without a display.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { test } from 'vitest';

import {
  binary,
  closeWindow,
  exitWithin,
  freshHome,
  screenshotColours,
  start,
  waitForWindows,
  windowIconSizes,
  windowSize,
} from './harness.ts';

test('the window opens at 1200 x 800 titled Quillfern, shows the page and closes with exit code 0', async () => {
  const app = start(binary('QUILLFERN_APP'), freshHome());
  try {
    const [window] = await waitForWindows(app.process.pid!, 'Quillfern');
    assert.deepEqual(await windowSize(window), { width: 1200, height: 800 });
    // GDK hands X only the icons that fit one request: the 256 pixel one stays out.
    const icons = await windowIconSizes(window);
    for (const size of ['16x16', '24x24', '32x32', '48x48', '64x64']) assert.ok(icons.includes(size), `${size} in ${icons}`);

    // A page that rendered has text on it: more than the one background colour.
    let colours = 0;
    for (let tries = 0; tries < 50 && colours < 3; tries++) {
      colours = await screenshotColours(window, join(tmpdir(), `quillfern-window-${process.pid}.png`));
      if (colours < 3) await new Promise((resolve) => setTimeout(resolve, 200));
    }
    assert.ok(colours >= 3, `the window shows ${colours} colour(s): the page did not render`);

    await closeWindow(window);
    assert.equal(await exitWithin(app, 10_000), 0, app.stderr());
  } finally {
    app.process.kill();
  }
});

test('without a display the application exits with 101 and says why', async () => {
  const app = start(binary('QUILLFERN_APP'), { ...freshHome(), DISPLAY: undefined, WAYLAND_DISPLAY: undefined });
  assert.equal(await exitWithin(app, 20_000), 101);
  assert.match(app.stderr(), /error while running the application: cannot open the display/);
});
