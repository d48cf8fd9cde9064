// The automation build's web view, driven through WebKitWebDriver: the page's policy, the
// bridge as the page calls it, the dialogs, the page's storage and closing mid-task.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, test } from 'vitest';

import { encodeBlte } from '../../tools/sample-cdn/formats/blte.ts';
import { ascii } from '../../tools/sample-cdn/formats/bytes.ts';
import {
  closeWindow,
  DrivenApp,
  exitWithin,
  freshHome,
  pressKey,
  sleep,
  testServer,
  typeInto,
  waitForWindows,
  windowsTitled,
} from './harness.ts';

// A BLTE container holding one plain chunk.
const blte = (text: string) => encodeBlte([{ mode: 'N', plain: ascii(text) }]);

const requested: string[] = [];
const { server, base } = await testServer((request, response) => {
  const path = request.url ?? '/';
  requested.push(path);
  if (path === '/bytes') return void response.end(Buffer.from([0, 10, 255]));
  if (path === '/empty') return void response.end();
  if (path === '/range') return void response.writeHead(206).end(request.headers.range ?? 'none');
  if (path === '/blte') return void response.end(blte('hello'));
  if (path === '/slow') return void setTimeout(() => response.end('slow'), 800);
  if (path === '/never') return; // holds the request open
  if (path.startsWith('/page')) return void response.end('<!doctype html><title>elsewhere</title>');
  response.statusCode = 404;
  response.end();
});

describe('the bridge and the page', () => {
  let app: DrivenApp;
  const home = freshHome();
  beforeAll(async () => {
    app = await DrivenApp.start(home);
  });
  afterAll(async () => app.stop());

  test('the page comes from the shell scheme with the bridge address injected', async () => {
    const where = await app.execute<{ url: string; ipc: string }>('arguments[0]({ url: location.href, ipc: window.__QUILLFERN_IPC__ })');
    assert.equal(where.url, 'quillfern://localhost/index.html');
    assert.match(where.ipc, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{48}\/ipc\/$/);

    // Without the secret the bridge refuses every call.
    const guessed = where.ipc.replace(/\/[0-9a-f]{48}\//, '/');
    const refused = await fetch(guessed + 'fetch_url', { method: 'POST', body: JSON.stringify({ url: `${base}/bytes` }) });
    assert.notEqual(refused.status, 200);
    // So does it every batch, and every batch from another origin.
    const batch = JSON.stringify({ width: 1, calls: [{ name: 'fetch_url', args: { url: `${base}/bytes` }, bytes: true }] });
    const batchPath = (ipc: string) => ipc.replace(/ipc\/$/, 'ipc-batch');
    assert.notEqual((await fetch(batchPath(guessed), { method: 'PUT', body: batch })).status, 200);
    const foreign = await fetch(batchPath(where.ipc), { method: 'PUT', headers: { Origin: 'http://example.com' }, body: batch });
    assert.equal(foreign.status, 403);
    const served = await fetch(batchPath(where.ipc), { method: 'PUT', body: batch });
    assert.equal(served.status, 200);
    assert.ok((await served.arrayBuffer()).byteLength > 13, 'one answer frame');

    // A page on any other origin is not handed the address.
    await app.navigate(`${base}/page`);
    assert.equal(await app.execute('arguments[0](typeof window.__QUILLFERN_IPC__)'), 'undefined');
    await app.navigate('quillfern://localhost/index.html');
  });

  test("the web view's proxy sends nothing but the bridge's loopback address out", async () => {
    // "localhost" is the same server by another name: only the proxy can stop it.
    const port = new URL(base).port;
    for (const [host, reached] of [
      ['localhost', false],
      ['127.0.0.1', true],
    ] as const) {
      const probe = `/page?via=${host}`;
      await app.navigate(`http://${host}:${port}${probe}`).catch(() => {});
      assert.equal(requested.includes(probe), reached, host);
    }
    await app.navigate('quillfern://localhost/index.html');
  });

  test('the policy refuses inline script, evaluation and network fetches', async () => {
    const outcome = await app.execute<Record<string, unknown>>(
      `const done = arguments[1];
       const script = document.createElement('script');
       script.textContent = 'window.__inlineRan = true';
       document.head.append(script);
       let evaluated = true;
       try { eval('1'); } catch { evaluated = false; }
       const tryFetch = (url) => fetch(url).then(() => 'fetched', () => 'refused');
       Promise.all([tryFetch(arguments[0]), tryFetch('http://example.com/')]).then(([loopback, remote]) =>
         done({ inline: window.__inlineRan === true, evaluated, loopback, remote }));`,
      `${base}/bytes`,
    );
    assert.deepEqual(outcome, { inline: false, evaluated: false, loopback: 'refused', remote: 'refused' });
  });

  test('every command answers through the bridge', async () => {
    const folder = mkdtempSync(join(tmpdir(), 'quillfern-saved-'));
    const cases: { name: string; args: unknown; raw?: boolean; status: number; body: unknown }[] = [
      { name: 'fetch_url', args: { url: `${base}/bytes` }, raw: true, status: 200, body: [0, 10, 255] },
      { name: 'fetch_url', args: { url: `${base}/bytes` }, status: 200, body: [0, 10, 255] },
      { name: 'fetch_url', args: { url: `${base}/empty` }, status: 200, body: [] },
      {
        name: 'fetch_range',
        args: { url: `${base}/range`, offset: 4, size: 3 },
        status: 200,
        body: [...Buffer.from('bytes=4-6')],
      },
      {
        name: 'download_and_save',
        args: { urls: [`${base}/missing`, `${base}/blte`], offset: 0, size: 0, savePath: `${folder}/a/b.txt` },
        status: 200,
        body: 5,
      },
      { name: 'save_file', args: { path: `${folder}/c.bin`, data: [1, 2, 3] }, status: 200, body: null },
      {
        name: 'fetch_url',
        args: {},
        status: 400,
        body: 'invalid args `url` for command `fetch_url`: command fetch_url missing required key url',
      },
      { name: 'Fetch_url', args: { url: `${base}/bytes` }, status: 400, body: 'Command Fetch_url not found' },
      { name: 'plugin:dialog|nope', args: {}, status: 400, body: 'Command plugin:dialog|nope not found' },
      { name: 'plugin:fs|read', args: {}, status: 400, body: 'Command plugin:fs|read not found' },
      {
        name: 'plugin:dialog|message',
        args: { text: 'no message key' },
        status: 400,
        body: 'invalid args `message` for command `plugin:dialog|message`: command plugin:dialog|message missing required key message',
      },
    ];
    for (const { name, args, raw, status, body } of cases) {
      const answer = await app.invoke(name, args, raw);
      assert.equal(answer.status, status, `${name} ${JSON.stringify(args)}: ${JSON.stringify(answer)}`);
      assert.deepEqual(answer.body, body, `${name} ${JSON.stringify(args)}`);
      assert.match(answer.type, raw ? /^application\/octet-stream/ : /^application\/json/);
    }
    assert.equal(readFileSync(`${folder}/a/b.txt`, 'utf8'), 'hello');
    assert.deepEqual([...readFileSync(`${folder}/c.bin`)], [1, 2, 3]);
  });

  test('two calls at once both answer, in the order they finish', async () => {
    const order = await app.execute<string[]>(
      `const [base, done] = arguments;
       const finished = [];
       const call = (path) => fetch(window.__QUILLFERN_IPC__ + 'fetch_url', {
         method: 'POST', headers: { 'Content-Type': 'text/plain;charset=UTF-8', Accept: 'application/octet-stream' },
         body: JSON.stringify({ url: base + path }),
       }).then((r) => r.text()).then((text) => finished.push(text));
       Promise.all([call('/slow'), call('/range')]).then(() => done(finished));`,
      base,
    );
    assert.deepEqual(order, ['none', 'slow']);
  });

  test('alert returns at once, one box per call; it throws for undefined and null', async () => {
    const pid = app.app.process.pid!;
    const before = (await windowsTitled(pid, 'Quillfern')).length;
    const outcome = await app.execute<{ ms: number; throws: string[] }>(
      `const done = arguments[0];
       const start = performance.now();
       alert('first message');
       alert(42);
       const ms = performance.now() - start;
       const throws = [];
       for (const value of [undefined, null]) {
         try { alert(value); } catch (error) { throws.push(error.constructor.name); }
       }
       done({ ms, throws });`,
    );
    assert.ok(outcome.ms < 100, `alert took ${outcome.ms} ms`);
    assert.deepEqual(outcome.throws, ['TypeError', 'TypeError']);
    const boxes = await waitForWindows(pid, 'Quillfern', before + 2);
    assert.equal(boxes.length, before + 2);
    for (const box of boxes.slice(before)) await closeWindow(box);
  });

  test('confirm answers through a promise: false when its box is dismissed', async () => {
    const pid = app.app.process.pid!;
    await sleep(300); // the alert boxes are gone
    const before = await windowsTitled(pid, 'Quillfern');
    const answer = app.execute<unknown>(
      'const done = arguments[0]; const answer = confirm("Sure?"); answer.then((value) => done({ promise: answer instanceof Promise, value }));',
    );
    const boxes = await waitForWindows(pid, 'Quillfern', before.length + 1);
    for (const box of boxes.filter((id) => !before.includes(id))) await closeWindow(box);
    assert.deepEqual(await answer, { promise: true, value: false });
  });

  test('the folder picker shows its title and answers the chosen folder, or null when dismissed', async () => {
    const folder = mkdtempSync(join(tmpdir(), 'quillfern-pick-'));
    const cases = [
      { title: 'Select download folder', choose: async (chooser: string) => closeWindow(chooser), body: null },
      {
        title: 'Another title',
        choose: async (chooser: string) => {
          await sleep(300); // the chooser takes its keys once it has drawn
          await typeInto(chooser, ['ctrl+l'], folder);
          await sleep(300);
          await pressKey('Return');
        },
        body: folder,
      },
    ];
    for (const { title, choose, body } of cases) {
      const answer = app.invoke('plugin:dialog|open', { options: { directory: true, title } });
      const [chooser] = await waitForWindows(app.app.process.pid!, title);
      await choose(chooser);
      assert.deepEqual(await answer, { status: 200, type: 'application/json; charset=utf-8', body }, title);
    }
  });

  test('the page storage survives a restart', async () => {
    await app.execute('localStorage.setItem("quillfern-test", "kept"); arguments[0]()');
    await app.stop();
    app = await DrivenApp.start(home);
    assert.equal(await app.execute('arguments[0](localStorage.getItem("quillfern-test"))'), 'kept');
  });

  test('closing the window while a command runs exits with code 0 at once', async () => {
    void app.invoke('fetch_url', { url: `${base}/never` }).catch(() => {});
    await sleep(300);
    const [window] = await waitForWindows(app.app.process.pid!, 'Quillfern');
    await closeWindow(window);
    assert.equal(await exitWithin(app.app, 5_000), 0, app.app.stderr());
  });
});

afterAll(() => {
  server.closeAllConnections(); // the held-open request
  server.close();
});
