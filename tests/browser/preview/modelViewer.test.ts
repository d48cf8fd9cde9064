import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { closePreview, openPreview, pageErrors, screenshotDir, startPreviewSession, type PreviewSession } from './previewPage.ts';

/**
 * Runs in the page before its own script: records the last view matrix the
 * renderer uploads and counts the GPU objects it deletes, so a test can read
 * the camera and see the renderer destroyed.
 */
function watchWebGl() {
  const seen = { view: [] as number[], uploads: 0, deletes: 0 };
  (window as unknown as { __webgl: typeof seen }).__webgl = seen;
  const names = new WeakMap<WebGLUniformLocation, string>();
  for (const proto of [WebGL2RenderingContext.prototype, WebGLRenderingContext.prototype] as any[]) {
    const getLocation = proto.getUniformLocation;
    proto.getUniformLocation = function (program: WebGLProgram, name: string) {
      const location = getLocation.call(this, program, name);
      if (location) names.set(location, name);
      return location;
    };
    const upload = proto.uniformMatrix4fv;
    proto.uniformMatrix4fv = function (location: WebGLUniformLocation | null, ...rest: any[]) {
      if (location && names.get(location) === 'uMVMatrix') {
        seen.view = Array.from(rest[1] as Float32Array);
        seen.uploads++;
      }
      return upload.call(this, location, ...rest);
    };
    for (const method of ['deleteBuffer', 'deleteProgram', 'deleteShader', 'deleteTexture']) {
      const original = proto[method];
      proto[method] = function (...args: unknown[]) {
        seen.deletes++;
        return original.apply(this, args);
      };
    }
  }
}

let session: PreviewSession;
beforeAll(async () => {
  session = await startPreviewSession(watchWebGl);
  await openPreview(session.page, 'Models/Totem.mdx');
  await session.page.waitForSelector('.preview-texture-debug');
});
afterAll(async () => {
  await session?.stop();
});

interface WebGlSeen {
  view: number[];
  uploads: number;
  deletes: number;
}
const seen = () => session.page.evaluate(() => (window as unknown as { __webgl: WebGlSeen }).__webgl);

/** Distance, pitch and yaw of the camera around the target (0, 0, 50), read back from the view matrix. */
async function camera() {
  const page = session.page;
  // Two frames, so the view reflects the input that came before.
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  const m = (await seen()).view;
  const position = [0, 1, 2].map((c) => -(m[c * 4] * m[12] + m[c * 4 + 1] * m[13] + m[c * 4 + 2] * m[14]));
  const [x, y, z] = [position[0], position[1], position[2] - 50];
  const distance = Math.hypot(x, y, z);
  return { distance, pitch: Math.asin(z / distance), yaw: Math.atan2(y, x) };
}

/** The canvas's size and how many of its pixels differ from the clear colour, read in the frame the viewer draws. */
function drawnPixels() {
  return session.page.evaluate(
    () =>
      new Promise<{ size: string; differing: number }>((resolve) =>
        // Registered after the viewer's own request, so it runs after the drawing while the buffer still holds it.
        requestAnimationFrame(() => {
          const canvas = document.querySelector('canvas.preview-canvas') as HTMLCanvasElement;
          const gl = (canvas.getContext('webgl2') ?? canvas.getContext('webgl'))!;
          const pixels = new Uint8Array(canvas.width * canvas.height * 4);
          gl.readPixels(0, 0, canvas.width, canvas.height, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
          let differing = 0;
          for (let i = 0; i < pixels.length; i += 4) {
            if (Math.abs(pixels[i] - 38) > 3 || Math.abs(pixels[i + 1] - 38) > 3 || Math.abs(pixels[i + 2] - 38) > 3) differing++;
          }
          resolve({ size: `${canvas.width}x${canvas.height}`, differing });
        }),
      ),
  );
}

/** Makes the page's canvases refuse the given context types until the returned function runs. */
async function refuseContexts(prefix: string): Promise<() => Promise<void>> {
  await session.page.evaluate((refused) => {
    const getContext = HTMLCanvasElement.prototype.getContext;
    (window as unknown as { restoreContexts: () => void }).restoreContexts = () => (HTMLCanvasElement.prototype.getContext = getContext);
    HTMLCanvasElement.prototype.getContext = function (this: HTMLCanvasElement, type: string, ...rest: unknown[]) {
      return type.startsWith(refused) ? null : getContext.call(this, type, ...(rest as []));
    } as typeof getContext;
  }, prefix);
  return () => session.page.evaluate(() => (window as unknown as { restoreContexts: () => void }).restoreContexts());
}

async function canvasCentre() {
  const box = (await session.page.locator('canvas.preview-canvas').boundingBox())!;
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

describe('model viewer', () => {
  it('lists every texture with its status and the count of those loaded', async () => {
    const page = session.page;
    expect(await page.textContent('.preview-texture-debug-title')).toBe('Textures (4/6)');
    const items = await page.$$eval('.preview-texture-debug-list .preview-texture-debug-item', (rows) =>
      rows.map((row) => [
        row.className,
        row.querySelector('.preview-texture-debug-path')!.textContent,
        row.querySelector('.preview-texture-debug-status')!.textContent,
        row.querySelector('.preview-texture-debug-detail')!.textContent,
        row.getAttribute('title'),
      ]),
    );
    const item = (status: string, path: string, label: string, detail: string) => [
      `preview-texture-debug-item preview-texture-debug-${status}`,
      path,
      label,
      detail,
      detail,
    ];
    expect(items).toEqual([
      item('ok', 'Textures\\Crate.blp', '✓', 'Crate.blp 64×64'),
      item('ok', 'Doodads\\Ruins\\Palette.blp', '✓', 'Palette.blp 64×64'),
      item('ok', 'Textures\\Stone.tga', '✓', 'Stone.dds 64×64'),
      item('ok', 'Units\\Hero\\Hero.blp', '✓', 'Hero_Portrait.blp 64×64'),
      item('wrong_ext', 'Textures\\Banner.tga', 'wrong type', 'Found: Banner.tga, extension .tga (need .blp/.dds)'),
      item('not_found', 'Textures\\Missing.blp', 'not found', 'File not found in CASC tree'),
    ]);
    expect(session.console).toContain('log: [MDX Textures] OK: "Textures\\Crate.blp" → Crate.blp 64×64');
    expect(session.console).toContain(
      'warning: [MDX Textures] NOT FOUND: "Textures\\Missing.blp" (neither by path, nor by name, nor grunt.dds/grunt.blp)',
    );
  });

  it('draws the model on a 640 by 480 canvas', async () => {
    const page = session.page;
    const drawn = await drawnPixels();
    expect(drawn.size).toBe('640x480');
    expect(drawn.differing).toBeGreaterThan(5000);
    await page.screenshot({ path: `${screenshotDir}Totem.mdx.png` });
  });

  it('starts at distance 200, pitch and yaw pi/4', async () => {
    const start = await camera();
    expect(start.distance).toBeCloseTo(200, 2);
    expect(start.pitch).toBeCloseTo(Math.PI / 4, 4);
    expect(start.yaw).toBeCloseTo(Math.PI / 4, 4);
  });

  it('turns with a drag and holds the elevation in its range', async () => {
    const mouse = session.page.mouse;
    const centre = await canvasCentre();
    await mouse.move(centre.x, centre.y);
    await mouse.down();
    await mouse.move(centre.x + 100, centre.y, { steps: 4 });
    await mouse.up();
    const turned = await camera();
    expect(turned.yaw).toBeCloseTo(Math.PI / 4 + 0.5, 3);
    expect(turned.pitch).toBeCloseTo(Math.PI / 4, 3);

    await mouse.move(centre.x, centre.y - 150);
    await mouse.down();
    await mouse.move(centre.x, centre.y + 3000, { steps: 10 }); // far past the canvas, held by the capture
    await mouse.up();
    expect((await camera()).pitch).toBeCloseTo(Math.PI / 2 - 0.1, 4);
  });

  it('moves away and nearer with the wheel within 30 to 600, without scrolling the page', async () => {
    const page = session.page;
    const centre = await canvasCentre();
    await page.mouse.move(centre.x, centre.y);
    await page.mouse.wheel(0, 10_000);
    expect((await camera()).distance).toBeCloseTo(600, 1);
    await page.mouse.wheel(0, -100_000);
    expect((await camera()).distance).toBeCloseTo(30, 1);
    expect(await page.evaluate(() => [document.scrollingElement!.scrollTop, document.querySelector('.preview-body')!.scrollTop])).toEqual([
      0, 0,
    ]);
  });

  it('returns to the start view on a double click', async () => {
    const centre = await canvasCentre();
    await session.page.mouse.dblclick(centre.x, centre.y);
    const reset = await camera();
    expect([reset.distance, reset.pitch, reset.yaw].map((v) => +v.toFixed(3))).toEqual([
      200,
      +(Math.PI / 4).toFixed(3),
      +(Math.PI / 4).toFixed(3),
    ]);
  });

  it('destroys the renderer and draws no more frames once closed', async () => {
    const before = await seen();
    await closePreview(session.page);
    await session.page.waitForTimeout(300);
    const after = await seen();
    expect(after.deletes).toBeGreaterThan(before.deletes);
    const settled = after.uploads;
    await session.page.waitForTimeout(300);
    expect((await seen()).uploads).toBe(settled);
    expect(pageErrors(session)).toEqual([]);
  });

  it('stops quietly when closed while its textures load', async () => {
    const page = session.page;
    // Every bridge fetch is held a second, so the window can be closed during the first texture's.
    await page.route('**/ipc/fetch_*', async (route) => {
      await new Promise((resolve) => setTimeout(resolve, 1000));
      await route.continue().catch(() => {});
    });
    try {
      const before = await seen();
      const from = session.console.length;
      await openPreview(page, 'Models/Totem.mdx');
      await expect
        .poll(() => session.console.slice(from).some((line) => line.includes('requires 7 texture(s)')), { timeout: 30_000 })
        .toBe(true);
      await closePreview(page);
      await page.waitForTimeout(2500);
      const after = await seen();
      expect(after.uploads).toBe(before.uploads); // no frame drawn
      expect(after.deletes).toBeGreaterThan(before.deletes); // the renderer destroyed
      expect(session.console.slice(from).filter((line) => line.includes('[MDX Textures]'))).toHaveLength(1);
      expect(pageErrors(session, from)).toEqual([]);
    } finally {
      await page.unroute('**/ipc/fetch_*');
    }
  });

  it('shows "WebGL not available" when the canvas gives no WebGL context', async () => {
    const restore = await refuseContexts('webgl');
    try {
      await openPreview(session.page, 'Models/Totem.mdx');
      expect(await (await session.page.waitForSelector('.preview-error')).textContent()).toBe('Error: WebGL not available');
      expect(await session.page.locator('canvas.preview-canvas, .preview-texture-debug').count()).toBe(0);
      await closePreview(session.page);
    } finally {
      await restore();
    }
  });

  it('draws through WebGL 1 where WebGL 2 is missing', async () => {
    const restore = await refuseContexts('webgl2');
    try {
      await openPreview(session.page, 'Models/Totem.mdx');
      await session.page.waitForSelector('.preview-texture-debug');
      expect((await drawnPixels()).differing).toBeGreaterThan(5000);
      await closePreview(session.page);
    } finally {
      await restore();
    }
  });
});
