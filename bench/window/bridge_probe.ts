// Where a bridge call's time goes in the application's own window (not a goal figure).
//
//   npx tsx bench/window/bridge_probe.ts calls   trivial calls (a command the host does not know),
//                                                8 at a time, with and without a frame each vsync
//   npx tsx bench/window/bridge_probe.ts batch   the same trivial calls, 8 wide, sent as single calls
//                                                and as batches of several calls in one request
//   npx tsx bench/window/bridge_probe.ts busy    the page's main thread during the folder download
//                                                of the rate figure: time it was busy, time spent
//                                                inside fetch() itself, frames drawn
//   npx tsx bench/window/bridge_probe.ts batches the same folder download, each batch request as the
//                                                page sees it: sent, answer head, first and last
//                                                answer bytes, and the page's idle gap to the next
//
// Needs what window_bench.ts needs (a build, WebKitWebDriver, DISPLAY).
import { mkdtempSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startSampleCdn } from '../../tests/support/sampleCdn.ts';
import { WindowUser } from './windowUser.ts';

const root = fileURLToPath(new URL('../..', import.meta.url));
process.env.QUILLFERN_AUTOMATION_APP ??= join(root, 'build/src/quillfern-automation');
const CALLS = 4000;
const WIDE = 8;

async function trivialCalls(): Promise<void> {
  const user = await WindowUser.start('http://127.0.0.1:9');
  try {
    await user.until('the page', `typeof window.__QUILLFERN_IPC__ === 'string' && document.readyState === 'complete'`);
    for (const frames of [false, true]) {
      for (let run = 0; run < 3; run++) {
        const ms = await user.page<number>(
          `
          const [count, wide, frames] = [arguments[0], arguments[1], arguments[2]];
          const call = () => fetch(window.__QUILLFERN_IPC__ + 'no_such_command', {
            method: 'PUT',
            headers: { 'Content-Type': 'text/plain;charset=UTF-8', Accept: 'application/json' },
            body: '{"urls":["http://cdn.example/a"],"offset":0,"size":10,"savePath":"/tmp/a/b"}',
          }).then((r) => r.text());
          const label = document.body.appendChild(document.createElement('div'));
          let stop = false;
          const frame = () => { label.textContent = String(performance.now()); if (!stop) requestAnimationFrame(frame); };
          if (frames) requestAnimationFrame(frame);
          let next = 0;
          const worker = async () => { while (next < count) { next++; await call(); } };
          const start = performance.now();
          Promise.all(Array.from({ length: wide }, worker)).then(() => { stop = true; label.remove(); done(performance.now() - start); });`,
          CALLS,
          WIDE,
          frames,
        );
        console.log(
          `${CALLS} trivial calls, ${WIDE} at a time${frames ? ', a frame each vsync' : ''}: ${(CALLS / (ms / 1000)).toFixed(0)} calls/s`,
        );
      }
    }
  } finally {
    await user.stop();
  }
}

async function batchedCalls(): Promise<void> {
  const user = await WindowUser.start('http://127.0.0.1:9');
  try {
    await user.until('the page', `typeof window.__QUILLFERN_IPC__ === 'string' && document.readyState === 'complete'`);
    for (const perRequest of [1, 12, 100, 1000]) {
      for (let run = 0; run < 3; run++) {
        const ms = await user.page<number>(
          `
          const [count, wide, perRequest] = [arguments[0], arguments[1], arguments[2]];
          const args = { urls: ['http://cdn.example/a'], offset: 0, size: 10, savePath: '/tmp/a/b' };
          const single = () => fetch(window.__QUILLFERN_IPC__ + 'no_such_command', {
            method: 'PUT',
            headers: { 'Content-Type': 'text/plain;charset=UTF-8', Accept: 'application/json' },
            body: JSON.stringify(args),
          }).then((r) => r.text());
          // Reads the stream to its end, counting the frames' heads as they pass.
          const batch = async (n) => {
            const calls = Array.from({ length: n }, () => ({ name: 'no_such_command', args }));
            const response = await fetch(window.__QUILLFERN_IPC__.slice(0, -'ipc/'.length) + 'ipc-batch', {
              method: 'PUT',
              headers: { 'Content-Type': 'text/plain;charset=UTF-8', Accept: 'application/octet-stream' },
              body: JSON.stringify({ width: wide, calls }),
            });
            const reader = response.body.getReader();
            let bytes = 0;
            for (;;) { const { done, value } = await reader.read(); if (done) break; bytes += value.length; }
            return bytes;
          };
          const start = performance.now();
          let next = 0;
          const worker = async () => { while (next < count) { next++; await single(); } };
          const run = perRequest === 1
            ? Promise.all(Array.from({ length: wide }, worker))
            : (async () => { for (let sent = 0; sent < count; sent += perRequest) await batch(Math.min(perRequest, count - sent)); })();
          run.then(() => done(performance.now() - start));`,
          CALLS,
          WIDE,
          perRequest,
        );
        console.log(
          `${CALLS} trivial calls, ${perRequest === 1 ? `single, ${WIDE} at a time` : `${perRequest} per request, ${WIDE} wide`}: ${(CALLS / (ms / 1000)).toFixed(0)} calls/s`,
        );
      }
    }
  } finally {
    await user.stop();
  }
}

/** The window connected to the second sample, its archive indexes loaded, ready to download `interface`. */
async function withDownloadReady(work: (user: WindowUser) => Promise<void>): Promise<void> {
  const cdn = await startSampleCdn({ scale: 'large', hosts: 'complete', files: 200_000, bigFolder: 200_000 });
  const user = await WindowUser.start(cdn.url);
  try {
    await user.setDownloadFolder(mkdtempSync(join(tmpdir(), 'quillfern-probe-')));
    await user.connect('wow', 'us');
    await user.previewFirstFile('interface');
    await work(user);
  } finally {
    await user.stop();
    await cdn.stop();
  }
}

async function busyMainThread(): Promise<void> {
  await withDownloadReady(async (user) => {
    // A message loop on the main thread: a gap of more than 1 ms between two of its turns is
    // time the thread spent on something else.
    await user.act(`
      const probe = (window.__probe = { busy: 0, inFetch: 0, fetches: 0, frames: 0, stop: false, start: performance.now() });
      const channel = new MessageChannel();
      let last = performance.now();
      channel.port1.onmessage = () => {
        const now = performance.now();
        if (now - last > 1) probe.busy += now - last;
        last = now;
        if (!probe.stop) channel.port2.postMessage(0);
      };
      channel.port2.postMessage(0);
      const frame = () => { probe.frames++; if (!probe.stop) requestAnimationFrame(frame); };
      requestAnimationFrame(frame);
      const fetchItself = window.fetch;
      window.fetch = function (...args) {
        const start = performance.now();
        const answer = fetchItself.apply(this, args);
        probe.inFetch += performance.now() - start;
        probe.fetches++;
        return answer;
      };`);
    await user.downloadFolder('interface', 0);
    const finished = await user.folderDownloadDone();
    const probe = await user.page<{ busy: number; inFetch: number; fetches: number; frames: number; start: number }>(
      `window.__probe.stop = true; done(window.__probe)`,
    );
    const s = (ms: number) => `${(ms / 1000).toFixed(2)} s`;
    console.log(
      `"${finished.text.slice(1)}" after ${s(finished.ms)}: main thread busy ${s(probe.busy)}, inside fetch() ${s(probe.inFetch)} for ${probe.fetches} calls, ${probe.frames} frames`,
    );
  });
}

async function batchTimeline(): Promise<void> {
  await withDownloadReady(async (user) => {
    await user.act(`
      const batches = (window.__batches = []);
      const fetchItself = window.fetch;
      window.fetch = function (input, init) {
        const answer = fetchItself.call(this, input, init);
        if (!String(input).endsWith('ipc-batch')) return answer;
        const batch = { sent: performance.now(), head: 0, first: 0, last: 0, chunks: 0, bytes: 0 };
        batches.push(batch);
        return answer.then((response) => {
          batch.head = performance.now();
          const reader = response.body.getReader();
          const counted = new ReadableStream({
            async pull(controller) {
              const { done, value } = await reader.read();
              if (done) return controller.close();
              batch.last = performance.now();
              if (batch.chunks++ === 0) batch.first = batch.last;
              batch.bytes += value.length;
              controller.enqueue(value);
            },
          });
          return new Response(counted, { status: response.status, headers: response.headers });
        });
      };`);
    // Twice: the second run shows what the first spends on warming up. The first run's closing
    // banner stays until the second download replaces it.
    for (let run = 1; run <= 2; run++) {
      await user.page(`window.__batches.length = 0; done(0)`);
      await user.downloadFolder('interface', 0);
      await user.until('the download to run', `document.querySelector('.download-banner-done') === null`);
      await user.until('the download to end', `document.querySelector('.download-banner-done') !== null`);
      const batches = await user.page<Batch[]>(`done(window.__batches)`);
      console.log(
        `run ${run}: ${((batches.at(-1)!.last - batches[0].sent) / 1000).toFixed(2)} s from the first request to the last answer`,
      );
      report(batches);
    }
  });
}

type Batch = { sent: number; head: number; first: number; last: number; chunks: number; bytes: number };

function report(batches: Batch[]): void {
  const ms = (value: number) => `${value.toFixed(0)} ms`;
  batches.forEach((b, i) => {
    const gap = i + 1 < batches.length ? `, next sent ${ms(batches[i + 1].sent - b.last)} later` : '';
    console.log(
      `  batch ${i + 1}: head after ${ms(b.head - b.sent)}, first answer ${ms(b.first - b.sent)}, last ${ms(b.last - b.sent)}; ${b.chunks} chunks, ${b.bytes} bytes${gap}`,
    );
  });
}

const mode = process.argv[2];
if (mode === 'calls') await trivialCalls();
else if (mode === 'batch') await batchedCalls();
else if (mode === 'busy') await busyMainThread();
else if (mode === 'batches') await batchTimeline();
else throw new Error('bridge_probe.ts takes calls, batch, busy or batches');
console.log(`[one-minute load average ${loadavg()[0].toFixed(1)}]`);
