// Bridge throughput in the application's real web view (the automation build):
//   1. fetch_url of a 32 MB body through the bridge, raw, until the page holds the byte array;
//   2. the same call answered as JSON array text, decoded with JSON.parse and a typed-array copy;
//   3. a plain fetch() of the same bytes from a loopback server in the same web view: the ceiling.
// Run under a display, after a build:
//   QUILLFERN_AUTOMATION_APP=build/src/quillfern-automation node --import tsx bench/bridge/bridge_throughput.ts
import { randomBytes } from 'node:crypto';

import { DrivenApp, freshHome, testServer } from '../../tests/shell/harness.ts';

const size = 32 * 1024 * 1024;
const rounds = 3;
const body = randomBytes(size);
const { server, base } = await testServer((request, response) => {
  if (request.url === '/body') return void response.end(body);
  response.setHeader('Content-Type', 'text/html');
  response.end('<!doctype html><title>ceiling</title>');
});

// Each script resolves with the milliseconds from the call until the page holds a Uint8Array
// of the expected length (or throws).
const viaBridge = `
const [url, accept, done] = arguments;
const start = performance.now();
fetch(window.__QUILLFERN_IPC__ + 'fetch_url', {
  method: 'POST', headers: { 'Content-Type': 'text/plain;charset=UTF-8', Accept: accept },
  body: JSON.stringify({ url }),
}).then(async (response) => {
  if (accept !== 'application/json') {
    const bytes = new Uint8Array(await response.arrayBuffer());
    return done({ ms: performance.now() - start, length: bytes.length });
  }
  const text = await response.text();
  const received = performance.now();
  const bytes = Uint8Array.from(JSON.parse(text));
  done({ ms: performance.now() - start, decodeMs: performance.now() - received, length: bytes.length });
}, (error) => done({ error: String(error) }));`;

const plainFetch = `
const [url, done] = arguments;
const start = performance.now();
fetch(url).then(async (response) => {
  const bytes = new Uint8Array(await response.arrayBuffer());
  done({ ms: performance.now() - start, length: bytes.length });
}, (error) => done({ error: String(error) }));`;

interface Timing {
  ms: number;
  decodeMs?: number; // of `ms`, the time spent in JSON.parse and the copy
  length: number;
  error?: string;
}

async function measure(label: string, once: () => Promise<Timing>): Promise<number> {
  const times: number[] = [];
  const decoding: number[] = [];
  for (let round = 0; round < rounds; round++) {
    const timing = await once();
    if (timing.error || timing.length !== size) throw new Error(`${label}: ${JSON.stringify(timing)}`);
    times.push(timing.ms);
    if (timing.decodeMs !== undefined) decoding.push(timing.decodeMs);
  }
  times.sort((a, b) => a - b);
  const seconds = (ms: number[]) => ms.map((t) => (t / 1000).toFixed(2)).join(', ');
  const decoded = decoding.length ? `; of which decoding ${seconds(decoding)}` : '';
  console.log(`${label.padEnd(44)} median ${(times[1] / 1000).toFixed(2)} s  (${seconds(times)}${decoded})`);
  return times[1];
}

const app = await DrivenApp.start(freshHome());
try {
  await app.setScriptTimeout(300_000);
  const url = `${base}/body`;
  const raw = await measure('fetch_url through the bridge, raw', () => app.execute<Timing>(viaBridge, url, 'application/octet-stream'));
  const json = await measure('fetch_url through the bridge, JSON', () => app.execute<Timing>(viaBridge, url, 'application/json'));
  await app.navigate(`${base}/`);
  const ceiling = await measure('plain fetch() from a loopback server', () => app.execute<Timing>(plainFetch, url));
  console.log(
    `raw / plain fetch: ${(raw / ceiling).toFixed(2)} x (goal: at most 1.5 x); JSON / plain fetch: ${(json / ceiling).toFixed(2)} x`,
  );
} finally {
  await app.stop();
  server.close();
}
