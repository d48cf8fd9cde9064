import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CdnStorage, FileEntry, FileLocation, FolderNode } from '../../../ui/content/index.ts';
import { folder, nestedFolder, type TreeSpec } from './fixtures.ts';

const hostCalls = vi.hoisted(() => ({
  started: [] as Array<Record<string, unknown>>,
  inFlight: 0,
  maxInFlight: 0,
  /** The calls of each batch request, in order. */
  batches: [] as number[],
  /** For each batch request, the calls of earlier ones not yet answered when it was sent. */
  unansweredAtSend: [] as number[],
}));
const hostFailures = new Map<string, string>();

const fakeHost = vi.hoisted(() => {
  const invoke = async (name: string, args: Record<string, unknown> = {}) => {
    expect(name).toBe('download_and_save');
    hostCalls.started.push(args);
    hostCalls.inFlight++;
    hostCalls.maxInFlight = Math.max(hostCalls.maxInFlight, hostCalls.inFlight);
    await new Promise((resolve) => setTimeout(resolve, 1));
    hostCalls.inFlight--;
    const failure = hostFailures.get(args.savePath as string);
    if (failure) throw failure;
    return 1;
  };
  // As the host runs batches: started in order, `width` at a time, shared by the parts of a group.
  const lanes = new Map<string, { queue: Array<() => Promise<unknown>>; running: number }>();
  const invokeBatch = (
    calls: ReadonlyArray<{ name: string; args: Record<string, unknown> }>,
    width: number,
    part?: { group: string; part: number; accepted: () => void },
  ) => {
    hostCalls.batches.push(calls.length);
    hostCalls.unansweredAtSend.push(hostCalls.inFlight + [...lanes.values()].reduce((n, g) => n + g.queue.length, 0));
    const key = part?.group ?? `alone-${hostCalls.batches.length}`;
    const group = lanes.get(key) ?? { queue: [], running: 0 };
    lanes.set(key, group);
    const startMore = () => {
      while (group.running < width && group.queue.length > 0) {
        group.running++;
        void group.queue.shift()!()
          .catch(() => {})
          .then(() => {
            group.running--;
            startMore();
          });
      }
    };
    const answers = calls.map(
      (call) =>
        new Promise<unknown>((resolve) =>
          group.queue.push(() => {
            const answer = invoke(call.name, call.args);
            resolve(answer);
            return answer;
          }),
        ),
    );
    startMore();
    if (part) queueMicrotask(part.accepted);
    return answers;
  };
  return { invoke, invokeBatch };
});

vi.mock(import('../../../ui/content/host/bridge.ts'), async (original) => ({
  ...(await original()),
  invoke: fakeHost.invoke,
  invokeBatch: fakeHost.invokeBatch,
}));

const { downloadFolderFiles, downloadSingleFile } = await import('../../../ui/components/downloads/downloads.ts');
const { TreeHold } = await import('../../../ui/components/shared/treeHold.ts');

/** A session whose files lie where the table says; files not in it have no location. */
function fakeStorage(locations: Record<string, FileLocation>): CdnStorage & { indexWaits: number } {
  const storage = {
    indexWaits: 0,
    async ensureArchiveIndex() {
      storage.indexWaits++;
    },
    resolveFileLocation: (entry: FileEntry) => locations[entry.name] ?? null,
  };
  return storage as unknown as CdnStorage & { indexWaits: number };
}

const archive = (name: string, offset: number): FileLocation => ({
  urls: [`http://cdn-a/data/${name}`, `http://cdn-b/data/${name}`],
  offset,
  size: 10,
});
const loose = (key: string): FileLocation => ({ urls: [`http://cdn-a/data/${key}`], offset: 0, size: 0 });

function runFolder(spec: TreeSpec, locations: Record<string, FileLocation>, parentPath = 'world') {
  const progress: string[] = [];
  const done: string[] = [];
  const root = folder({ maps: spec });
  const run = downloadFolderFiles(fakeStorage(locations), 'D:\\dl', 'maps', root.children.get('maps')!, parentPath, {
    progress: (label) => progress.push(label),
    done: (text) => done.push(text),
  });
  return { run, progress, done };
}

describe('folder download', () => {
  let alerts: string[];
  let errors: unknown[][];
  let warnings: unknown[][];

  beforeEach(() => {
    hostCalls.started = [];
    hostCalls.maxInFlight = 0;
    hostCalls.batches = [];
    hostCalls.unansweredAtSend = [];
    hostFailures.clear();
    alerts = [];
    globalThis.alert = (text: string) => alerts.push(text);
    errors = [];
    warnings = [];
    vi.spyOn(console, 'error').mockImplementation((...args) => void errors.push(args));
    vi.spyOn(console, 'warn').mockImplementation((...args) => void warnings.push(args));
  });
  afterEach(() => vi.restoreAllMocks());

  it('writes every located file at its full tree path, ordered by archive URL and offset', async () => {
    const spec: TreeSpec = { 'z.blp': 1, 'a.blp': 1, 'lost.txt': 1, sub: { 'b.blp': 1, 'c.mdx': 1 }, 'loose.txt': 1 };
    const locations = {
      'z.blp': archive('ar2', 50),
      'a.blp': archive('ar2', 10),
      'b.blp': archive('ar1', 900),
      'c.mdx': archive('ar2', 30),
      'loose.txt': loose('0f0f'),
    };
    const { run, progress, done } = runFolder(spec, locations);
    await run;
    expect(hostCalls.started.map((args) => [args.savePath, args.offset])).toEqual([
      ['D:\\dl/world/maps/loose.txt', 0],
      ['D:\\dl/world/maps/sub/b.blp', 900],
      ['D:\\dl/world/maps/a.blp', 10],
      ['D:\\dl/world/maps/sub/c.mdx', 30],
      ['D:\\dl/world/maps/z.blp', 50],
    ]);
    expect(hostCalls.started[1]).toEqual({ ...archive('ar1', 900), savePath: 'D:\\dl/world/maps/sub/b.blp' });
    expect(progress[0]).toBe('maps (0/5)');
    expect(progress.at(-1)).toBe('maps (5/5)');
    expect(done).toEqual(['Downloaded 5 files']);
    expect([alerts, errors, warnings]).toEqual([[], [], []]);
  });

  it("asks for each location once and orders by URL in the locale's order, stably, then by offset", async () => {
    // Upper case sorts beside lower case in the locale's order, not before it as in code order.
    // The largest offsets keep their order too.
    const locations: Record<string, FileLocation> = {
      'b9.blp': archive('B', 2 ** 32 - 1),
      'b1.blp': archive('B', 7),
      'b8.blp': archive('B', 2 ** 32 - 1),
      'a2.blp': archive('a', 3),
      'c1.blp': archive('c', 0),
      'a1.blp': archive('a', 3),
      'b0.blp': archive('B', 2),
      'l2.txt': loose('0e'),
      'l1.txt': loose('0E'),
    };
    const spec = Object.fromEntries(Object.keys(locations).map((name) => [name, 1]));
    const asked = new Map<string, number>();
    const storage = fakeStorage(locations);
    const resolve = storage.resolveFileLocation;
    storage.resolveFileLocation = (entry: FileEntry) => {
      asked.set(entry.name, (asked.get(entry.name) ?? 0) + 1);
      return resolve(entry);
    };
    hostFailures.set('D:\\dl/maps/b1.blp', 'HTTP 500');
    const root = folder({ maps: spec });
    await downloadFolderFiles(storage, 'D:\\dl', 'maps', root.children.get('maps')!, '', { progress() {}, done() {} });
    expect(hostCalls.started.map((args) => String(args.savePath).slice('D:\\dl/maps/'.length))).toEqual([
      'l2.txt',
      'l1.txt',
      'a2.blp',
      'a1.blp',
      'b0.blp',
      'b1.blp',
      'b9.blp',
      'b8.blp',
      'c1.blp',
    ]);
    expect(new Set(asked.values())).toEqual(new Set([1]));
    expect(String(warnings[0][0])).toContain(
      '[maps/b1.blp] HTTP 500 (ekey=b1.blp-ekey, urls=http://cdn-a/data/B, http://cdn-b/data/B, off=7, sz=10)',
    );
  });

  it('writes the resolve lines in their order after the first label, before the first host call', async () => {
    const storage = fakeStorage({ 'a.blp': archive('ar', 1), 'b.blp': loose('0b') });
    const events: string[] = [];
    storage.resolveFileLocation = (entry: FileEntry, log = console) => {
      if (entry.name === 'b.blp') log.warn(`loose ${entry.name}`);
      else log.error(`unresolved ${entry.name}`);
      return entry.name === 'b.blp' ? loose('0b') : null;
    };
    vi.mocked(console.warn).mockImplementation((...args) => void events.push(`warn ${args.join(' ')}`));
    vi.mocked(console.error).mockImplementation((...args) => void events.push(`error ${args.join(' ')}`));
    const calls = hostCalls.started;
    const root = folder({ maps: { 'b.blp': 1, 'a.blp': 1, 'c.blp': 1 } });
    await downloadFolderFiles(storage, 'D:\\dl', 'maps', root.children.get('maps')!, '', {
      progress: (label) => events.push(`${label} after ${calls.length} host calls`),
      done() {},
    });
    expect(events).toEqual([
      'maps (0/1) after 0 host calls',
      'warn loose b.blp',
      'error unresolved a.blp',
      'error unresolved c.blp',
      'maps (1/1) after 1 host calls',
    ]);
  });

  it('keeps at most eight host calls in flight', async () => {
    const spec = Object.fromEntries(Array.from({ length: 40 }, (_, i) => [`f${i}.blp`, 1]));
    const locations = Object.fromEntries(Array.from({ length: 40 }, (_, i) => [`f${i}.blp`, archive('ar', i)]));
    const { run, progress } = runFolder(spec, locations);
    await run;
    expect([hostCalls.started.length, hostCalls.maxInFlight, progress.length]).toEqual([40, 8, 41]);
  });

  it('sends a big folder in requests of at most 2,048 files, each started in the sorted order', async () => {
    const names = Array.from({ length: 2100 }, (_, i) => `f${String(i).padStart(4, '0')}.blp`);
    const spec = Object.fromEntries(names.map((n) => [n, 1]));
    const locations = Object.fromEntries(names.map((n, i) => [n, archive('ar', 2100 - i)]));
    const { run, progress, done } = runFolder(spec, locations);
    await run;
    expect(hostCalls.batches).toEqual([2048, 52]);
    expect(hostCalls.unansweredAtSend[1]).toBeGreaterThan(0); // the eight never wait between requests
    expect(hostCalls.started.map((args) => args.offset)).toEqual(names.map((_, i) => i + 1));
    expect([hostCalls.maxInFlight, progress.length, progress.at(-1), done]).toEqual([
      8,
      2101,
      'maps (2100/2100)',
      ['Downloaded 2100 files'],
    ]);
  });

  it('counts, logs and sums up failures without stopping', async () => {
    const names = Array.from({ length: 40 }, (_, i) => `f${String(i).padStart(2, '0')}.blp`);
    const spec = Object.fromEntries(names.map((n) => [n, 1]));
    const locations = Object.fromEntries(names.map((n, i) => [n, i === 7 ? loose(`key${i}`) : archive('ar', i)]));
    for (const i of [3, 7, 20]) hostFailures.set(`D:\\dl/world/maps/${names[i]}`, `HTTP 404 Not Found #${i}`);
    const { run, progress, done } = runFolder(spec, locations);
    await run;
    expect(hostCalls.started).toHaveLength(40);
    expect(progress.at(-1)).toBe('maps (40/40, 3 err)');
    expect(progress).toContain('maps (12/40, 1 err)');
    expect(done).toEqual(['Downloaded 37/40 files (3 errors)']);
    expect(errors.map((args) => args[0]).sort()).toEqual([3, 7, 20].map((i) => `Download failed: world/maps/${names[i]}`));
    expect(errors.find((args) => args[0] === `Download failed: world/maps/${names[7]}`)![1]).toEqual({
      error: 'HTTP 404 Not Found #7',
      ekey: `${names[7]}-ekey`,
      loc: loose('key7'),
    });
    expect(warnings).toHaveLength(1);
    const summary = String(warnings[0][0]).split('\n');
    expect(summary[0]).toBe('Download summary: 37/40 ok, 3 errors:');
    expect(summary.slice(1).sort()).toEqual([
      `[world/maps/${names[3]}] HTTP 404 Not Found #3 (ekey=${names[3]}-ekey, urls=http://cdn-a/data/ar, http://cdn-b/data/ar, off=3, sz=10)`,
      `[world/maps/${names[7]}] HTTP 404 Not Found #7 (ekey=${names[7]}-ekey, urls=http://cdn-a/data/key7, off=0, sz=0)`,
      `[world/maps/${names[20]}] HTTP 404 Not Found #20 (ekey=${names[20]}-ekey, urls=http://cdn-a/data/ar, http://cdn-b/data/ar, off=20, sz=10)`,
    ]);
    expect(alerts).toEqual(['Downloaded 37/40 files (3 errors).\nCheck DevTools console (F12) for details.']);
  });

  it('writes a file below folders nested thousands deep at its full tree path', async () => {
    const maps = folder({ 'a.blp': 1 }, 'maps');
    maps.children.set('d', nestedFolder(20_000, 'd', { 'z.blp': 1 }));
    const done: string[] = [];
    const storage = fakeStorage({ 'a.blp': archive('ar1', 1), 'z.blp': archive('ar1', 2) });
    await downloadFolderFiles(storage, 'D:\\dl', 'maps', maps, 'world', { progress: () => {}, done: (text) => done.push(text) });
    expect(hostCalls.started.map((args) => args.savePath)).toEqual([
      'D:\\dl/world/maps/a.blp',
      `D:\\dl/world/maps/${'d/'.repeat(20_000)}z.blp`,
    ]);
    expect(done).toEqual(['Downloaded 2 files']);
  });

  it('ends at once with "Downloaded 0 files" when no file has a location', async () => {
    const { run, progress, done } = runFolder({ 'a.txt': 1, sub: { 'b.txt': 2 } }, {});
    await run;
    expect([hostCalls.started, progress, done, alerts]).toEqual([[], ['maps (0/0)'], ['Downloaded 0 files'], []]);
  });

  it('fails a file whose tree path is refused, without asking the host', async () => {
    const { run, done } = runFolder({ '..': { 'evil.txt': 1 }, 'ok.txt': 1 }, { 'evil.txt': loose('e'), 'ok.txt': loose('o') });
    await run;
    expect(hostCalls.started.map((args) => args.savePath)).toEqual(['D:\\dl/world/maps/ok.txt']);
    expect(done).toEqual(['Downloaded 1/2 files (1 errors)']);
    expect(String(warnings[0][0])).toContain('[world/maps/../evil.txt] Refused to write "world/maps/../evil.txt"');
  });
});

describe('single download', () => {
  beforeEach(() => {
    hostCalls.started = [];
    hostFailures.clear();
  });

  it('saves at the download folder joined with the tree path', async () => {
    const storage = fakeStorage({ 'a.blp': archive('ar', 5) });
    await downloadSingleFile(storage, '/tmp/dl', folder({ 'a.blp': 1 }).files.get('a.blp')!, 'world/maps/a.blp');
    expect(hostCalls.started).toEqual([{ ...archive('ar', 5), savePath: '/tmp/dl/world/maps/a.blp' }]);
    expect(storage.indexWaits).toBe(1);
  });

  it.each([
    ['a refused path', 'world/../a.blp', { 'a.blp': archive('ar', 5) }, 'Refused to write "world/../a.blp"'],
    ['a NUL in the path', 'world/a.blp\0.exe', { 'a.blp': archive('ar', 5) }, 'Refused to write "world/a.blp\\u0000.exe"'],
    ['no location', 'a.blp', {}, 'Cannot resolve location for "a.blp"'],
    ['a host failure', 'a.blp', { 'a.blp': loose('k') }, 'disk full'],
  ])('rejects with the text to report for %s', async (_, treePath, locations, text) => {
    hostFailures.set('/tmp/dl/a.blp', 'disk full');
    const failure = downloadSingleFile(fakeStorage(locations), '/tmp/dl', folder({ 'a.blp': 1 }).files.get('a.blp')!, treePath);
    await expect(failure.catch((e) => (e instanceof Error ? e.message : e))).resolves.toContain(text);
    if (text.startsWith('Refused')) expect(hostCalls.started).toEqual([]);
  });
});

describe('a download while its tree is dropped', () => {
  beforeEach(() => {
    hostCalls.started = [];
    hostFailures.clear();
  });

  const noReport = { progress() {}, done() {} };
  it.each([
    [
      'a folder download',
      (storage: CdnStorage, root: FolderNode) => downloadFolderFiles(storage, '/dl', 'maps', root.children.get('maps')!, '', noReport),
      ['/dl/maps/a.blp', '/dl/maps/sub/b.blp'],
    ],
    [
      'a single download',
      (storage: CdnStorage, root: FolderNode) => {
        const file = root.children.get('maps')!.files.get('a.blp')!;
        return downloadSingleFile(storage, '/dl', file, 'maps/a.blp');
      },
      ['/dl/maps/a.blp'],
    ],
  ])('%s that waits for the archive indexes writes its files, and the tree is emptied after it', async (_, start, written) => {
    let indexesLoaded!: () => void;
    const storage = fakeStorage({ 'a.blp': archive('ar', 1), 'b.blp': archive('ar', 2) });
    storage.ensureArchiveIndex = () => new Promise<void>((resolve) => (indexesLoaded = resolve));
    const root = folder({ maps: { 'a.blp': 1, sub: { 'b.blp': 1 } } });
    const hold = new TreeHold(root);
    const run = hold.during(() => start(storage, root));
    hold.drop();
    expect(root.children.size).toBe(1);
    indexesLoaded();
    await run;
    expect(hostCalls.started.map((args) => args.savePath)).toEqual(written);
    expect(root.children.size).toBe(0);
  });
});
