// quillfern-devserver for tests and benchmarks: the real native commands behind the
// page's bridge protocol, on loopback.
//
//   const dev = await startDevserver({ proxy: cdn.url });   // cdn from startSampleCdn()
//   setBridgeAddress(dev.ipc);                               // Node side: 'http://127.0.0.1:PORT/ipc/'
//   page.goto(dev.url)                                       // browser side: the page it serves
//   await dev.setPickFolder('/tmp/x'); await dev.alerts(); await dev.clearAlerts();
//   await dev.stop();
//
// The binary is $QUILLFERN_DEVSERVER, else build/src/quillfern-devserver. With `proxy`
// its HTTP client reaches the sample CDN's host names through http_proxy, while
// no_proxy=127.0.0.1,localhost keeps the refusing 127.0.0.1 host a real refusal.
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { spawnAnnounced } from './process.ts';

export interface DevserverOptions {
  /** The sample CDN's address, used as http_proxy. */
  proxy?: string;
  /** The folder the folder picker answers at first. */
  pickFolder?: string;
  env?: NodeJS.ProcessEnv;
}

export interface Devserver {
  /** http://127.0.0.1:PORT, where the page is served. */
  url: string;
  /** The bridge's base: http://127.0.0.1:PORT/ipc/. */
  ipc: string;
  setPickFolder(folder: string | null): Promise<void>;
  alerts(): Promise<string[]>;
  clearAlerts(): Promise<void>;
  stop(): Promise<void>;
}

export function devserverBinary(): string {
  const binary = process.env.QUILLFERN_DEVSERVER ?? fileURLToPath(new URL('../../build/src/quillfern-devserver', import.meta.url));
  if (!existsSync(binary)) throw new Error(`no quillfern-devserver at ${binary}: build it, or set QUILLFERN_DEVSERVER`);
  return binary;
}

export async function startDevserver(options: DevserverOptions = {}): Promise<Devserver> {
  const env: NodeJS.ProcessEnv = { ...process.env };
  for (const name of ['http_proxy', 'HTTP_PROXY', 'https_proxy', 'HTTPS_PROXY', 'all_proxy', 'ALL_PROXY', 'no_proxy', 'NO_PROXY'])
    delete env[name];
  if (options.proxy) Object.assign(env, { http_proxy: options.proxy, no_proxy: '127.0.0.1,localhost' });
  Object.assign(env, options.env);
  const args = ['--port', '0'];
  if (options.pickFolder !== undefined) args.push('--pick-folder', options.pickFolder);
  const server = await spawnAnnounced(devserverBinary(), args, /listening on (http:\/\/127\.0\.0\.1:\d+)/, { env, timeoutMs: 20_000 });
  const url = server.match[1];
  const test = (path: string, init?: RequestInit) => fetch(`${url}/__test/${path}`, init);
  return {
    url,
    ipc: `${url}/ipc/`,
    async setPickFolder(folder) {
      await test('pick-folder', { method: 'POST', body: JSON.stringify(folder) });
    },
    async alerts() {
      return (await (await test('alerts')).json()) as string[];
    },
    async clearAlerts() {
      await test('alerts', { method: 'DELETE' });
    },
    stop: server.stop,
  };
}
