// Starts the real shell binaries under the test display and looks at their windows.
import { execFile, spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const run = promisify(execFile);

// The binaries under test: the variable's path, else the one built into build/.
const builtBinaries = {
  QUILLFERN_APP: 'build/src/quillfern',
  QUILLFERN_AUTOMATION_APP: 'build/src/quillfern-automation',
  QUILLFERN_CLOSE_WINDOW: 'build/tests/shell/close_window',
};
export const binary = (name: keyof typeof builtBinaries) =>
  process.env[name] ?? fileURLToPath(new URL(`../../${builtBinaries[name]}`, import.meta.url));

export const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

// Page-side helpers for scripts run through WebDriver: `find` matches a CSS selector and, when
// given, the element's whole trimmed text; `one` insists on exactly one match.
export const pageFinders = `
const find = (selector, text) => [...document.querySelectorAll(selector)]
  .filter((el) => text === undefined || el.textContent.trim() === text);
const one = (selector, text) => {
  const found = find(selector, text);
  if (found.length !== 1) throw new Error(found.length + ' elements match ' + selector + (text === undefined ? '' : ' "' + text + '"'));
  return found[0];
};
`;

// A home of its own for each run, so that the page's storage starts empty.
export function freshHome(): Record<string, string> {
  const home = mkdtempSync(join(tmpdir(), 'quillfern-shell-'));
  return { XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache'), XDG_CONFIG_HOME: join(home, 'config') };
}

export interface Started {
  process: ChildProcess;
  stderr: () => string;
  exited: Promise<number | null>;
}

export function start(executable: string, env: Record<string, string | undefined>): Started {
  const merged: Record<string, string> = {};
  for (const [key, value] of Object.entries({ ...process.env, ...env })) if (value !== undefined) merged[key] = value;
  const child = spawn(executable, [], { env: merged, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr!.on('data', (chunk) => (stderr += chunk));
  const exited = new Promise<number | null>((resolve) => child.on('exit', (code) => resolve(code)));
  return { process: child, stderr: () => stderr, exited };
}

export async function exitWithin(started: Started, ms: number): Promise<number | null | 'running'> {
  let timer: NodeJS.Timeout | undefined;
  const running = new Promise<'running'>((resolve) => (timer = setTimeout(() => resolve('running'), ms)));
  try {
    return await Promise.race([started.exited, running]);
  } finally {
    clearTimeout(timer);
  }
}

// Visible windows of a process that carry exactly this title.
export async function windowsTitled(pid: number, title: string): Promise<string[]> {
  try {
    const { stdout } = await run('xdotool', ['search', '--all', '--onlyvisible', '--pid', String(pid), '--name', `^${title}$`]);
    return stdout.split('\n').filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
}

export async function waitForWindows(pid: number, title: string, count = 1, ms = 20_000): Promise<string[]> {
  const deadline = Date.now() + ms;
  for (;;) {
    const found = await windowsTitled(pid, title);
    if (found.length >= count) return found;
    if (Date.now() > deadline) throw new Error(`no ${count} visible window(s) titled ${title}`);
    await sleep(100);
  }
}

export async function windowSize(id: string): Promise<{ width: number; height: number }> {
  const { stdout } = await run('xwininfo', ['-id', id]);
  const read = (label: string) => Number(new RegExp(`${label}:\\s+(\\d+)`).exec(stdout)![1]);
  return { width: read('Width'), height: read('Height') };
}

// The sizes of the icons the window offers the window manager, e.g. "16x16".
export async function windowIconSizes(id: string): Promise<string[]> {
  const { stdout } = await run('xprop', ['-id', id, '_NET_WM_ICON']);
  return [...stdout.matchAll(/Icon \((\d+) x (\d+)\)/g)].map((m) => `${m[1]}x${m[2]}`);
}

export async function screenshotColours(id: string, file: string): Promise<number> {
  await run('import', ['-window', id, file]);
  const { stdout } = await run('convert', [file, '-format', '%k', 'info:']);
  return Number(stdout.trim());
}

// Presses keys in a window as a user would: focus it, then keys through the X test extension.
export async function pressKeysIn(id: string, keys: string[]): Promise<void> {
  await run('xdotool', ['windowfocus', '--sync', id]);
  for (const key of keys) await run('xdotool', ['key', '--clearmodifiers', key]);
}

// Types into a window: its keys first, then the text.
export async function typeInto(id: string, keys: string[], text: string): Promise<void> {
  await pressKeysIn(id, keys);
  await run('xdotool', ['type', '--delay', '20', text]);
}

export async function pressKey(key: string): Promise<void> {
  await run('xdotool', ['key', key]);
}

export async function closeWindow(id: string): Promise<void> {
  await run(binary('QUILLFERN_CLOSE_WINDOW'), [id]);
}

// A loopback server for the commands to fetch from; `route` answers each request.
export async function testServer(
  route: (request: IncomingMessage, response: ServerResponse) => void,
): Promise<{ server: Server; base: string }> {
  const server = createServer(route);
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { server, base: `http://127.0.0.1:${(server.address() as AddressInfo).port}` };
}

/** Ports free now, distinct from each other: all are held until each has been found. */
export async function freePorts(count: number): Promise<number[]> {
  const servers = await Promise.all(Array.from({ length: count }, () => testServer(() => {})));
  const ports = servers.map(({ server }) => (server.address() as AddressInfo).port);
  await Promise.all(servers.map(({ server }) => new Promise((resolve) => server.close(resolve))));
  return ports;
}

// A WebDriver session on the automation build's web view, through WebKitWebDriver.
export class DrivenApp {
  private constructor(
    readonly app: Started,
    private readonly driver: ChildProcess,
    private readonly endpoint: string,
  ) {}

  static async start(env: Record<string, string>): Promise<DrivenApp> {
    // Found together, so that the driver never takes the port the application is about to bind.
    const [inspector, driverPort] = await freePorts(2);
    const app = start(binary('QUILLFERN_AUTOMATION_APP'), { ...env, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}` });
    const driver = spawn('WebKitWebDriver', [`--port=${driverPort}`, `--target=127.0.0.1:${inspector}`], {
      stdio: 'ignore',
    });
    const base = `http://127.0.0.1:${driverPort}`;
    const deadline = Date.now() + 20_000;
    for (;;) {
      try {
        const created = await wd(base, 'POST', '/session', {
          capabilities: { alwaysMatch: { browserName: 'quillfern', timeouts: { pageLoad: 30_000, script: 30_000 } } },
        });
        const session = new DrivenApp(app, driver, `${base}/session/${created.sessionId}`);
        await session.waitForPage();
        return session;
      } catch (error) {
        if (Date.now() > deadline) {
          driver.kill();
          app.process.kill();
          throw new Error(`no WebDriver session: ${error}\n${app.stderr()}`, { cause: error });
        }
        await sleep(200);
      }
    }
  }

  async setScriptTimeout(ms: number): Promise<void> {
    await wd(this.endpoint, 'POST', '/timeouts', { script: ms });
  }

  async navigate(url: string): Promise<void> {
    await wd(this.endpoint, 'POST', '/url', { url });
  }

  // Runs `script` in the page: it calls its last argument with the result.
  async execute<T>(script: string, ...args: unknown[]): Promise<T> {
    return (await wd(this.endpoint, 'POST', '/execute/async', { script, args })) as T;
  }

  // One bridge call as the page makes it: the protocol's request, the answer's status,
  // content type and decoded body.
  async invoke(name: string, args: unknown, raw = false): Promise<BridgeAnswer> {
    return this.execute<BridgeAnswer>(invokeScript, name, args, raw);
  }

  private async waitForPage(): Promise<void> {
    const deadline = Date.now() + 20_000;
    while ((await this.execute<string>('arguments[0](document.readyState)')) !== 'complete') {
      if (Date.now() > deadline) throw new Error('the page did not load');
      await sleep(100);
    }
  }

  async stop(): Promise<void> {
    await wd(this.endpoint, 'DELETE', '').catch(() => {});
    this.driver.kill();
    this.app.process.kill();
  }
}

export interface BridgeAnswer {
  status: number;
  type: string;
  body: unknown;
  thrown?: string;
}

const invokeScript = `
const [name, args, raw, done] = arguments;
fetch(window.__QUILLFERN_IPC__ + encodeURIComponent(name), {
  method: 'POST',
  headers: { 'Content-Type': 'text/plain;charset=UTF-8', Accept: raw ? 'application/octet-stream' : 'application/json' },
  body: JSON.stringify(args),
}).then(async (response) => {
  const type = response.headers.get('content-type') ?? '';
  const body = type.startsWith('application/octet-stream')
    ? Array.from(new Uint8Array(await response.arrayBuffer()))
    : await response.json();
  done({ status: response.status, type, body });
}).catch((error) => done({ thrown: String(error) }));
`;

async function wd(base: string, method: string, path: string, body?: unknown): Promise<any> {
  const response = await fetch(base + path, {
    method,
    headers: { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(120_000), // a stuck driver fails the test instead of hanging it
  });
  const answer = (await response.json()) as { value: any };
  if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(answer.value)}`);
  return answer.value;
}
