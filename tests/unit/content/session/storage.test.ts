import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  ArchiveIndexMap,
  CdnStorage,
  hexToBytes,
  makeFileEntry,
  parseCdnIndex,
  type ArchiveEntry,
  resolvePath,
  setBridgeAddress,
  treeStats,
  type FolderNode,
  type ProgressRecord,
} from '../../../../ui/content/index.ts';
import { FileTable } from '../../../../ui/content/tree/fileTable.ts';
import { blteSingle, bytes, encodingManifest, hex, index, key, record, u16be } from '../build.ts';
import { startFakeHost, type FakeHost } from '../fakeHost.ts';
import { cdnUrl, newKey, PATCH, PRODUCT, publish, sampleFile, type SampleFile } from '../fakeCdn.ts';

let fake: FakeHost;
beforeAll(async () => {
  fake = await startFakeHost();
  setBridgeAddress(fake.base);
});
afterAll(() => fake.close());
beforeEach(() => {
  fake.reset();
  for (const method of ['log', 'info', 'warn', 'error'] as const) vi.spyOn(console, method).mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

function session() {
  const records: ProgressRecord[] = [];
  const storage = new CdnStorage((record) => records.push(record));
  return { storage, records, stages: () => records.map((r) => r.stage) };
}

const text = (data: Uint8Array) => new TextDecoder().decode(data);
const find = (root: FolderNode, path: string) => {
  const entry = resolvePath(root, path);
  if (entry === null) throw new Error(`${path} is not in the tree`);
  return entry;
};
/** The URL of the build's encoding manifest on the host that serves it. */
function encodingUrl(published: ReturnType<typeof publish>): string {
  const buildConfig = text(fake.objects.get(cdnUrl('cdn.test', 'config', published.buildConfigKey))!);
  return cdnUrl('cdn.test', 'data', /^encoding = \S+ (\S+)$/m.exec(buildConfig)![1]);
}
const consoleLines = (method: 'warn' | 'error' | 'info') => vi.mocked(console[method]).mock.calls.map((call) => call.map(String).join(' '));

describe('session basics', () => {
  it('dataUrls gives one URL per host in host order', () => {
    const { storage } = session();
    storage.cdnHosts = ['a.test', 'b.test', 'c.test'];
    storage.cdnPath = 'tpr/x';
    expect(storage.dataUrls('data', 'abcdef')).toEqual(['a', 'b', 'c'].map((h) => `http://${h}.test/tpr/x/data/ab/cd/abcdef`));
    storage.cdnHosts = [];
    expect(storage.dataUrls('config', 'abcdef')).toEqual([]);
  });

  it.each([
    ['a prefix of two keys gives the first inserted', 'aa'.repeat(9), 'aa'.repeat(16)],
    ["a longer key starting with an entry's prefix", `${'bb'.repeat(9)}ffff`, 'bb'.repeat(16)],
    ['an unknown 40-digit key gives itself', 'cd'.repeat(20), 'cd'.repeat(20)],
    ['an unknown 10-digit key gives null', 'cd'.repeat(5), null],
  ])('findFullEKey: %s', (_, key, expected) => {
    const { storage } = session();
    storage.vfsEntries.set('aa'.repeat(16), { index: 1 });
    storage.vfsEntries.set(`${'aa'.repeat(9)}${'00'.repeat(7)}`, { index: 2 });
    storage.vfsEntries.set('bb'.repeat(16), { index: 3 });
    expect(storage.findFullEKey(key)).toBe(expected);
  });

  it('downloadBLTE fails with "No URLs to try" without hosts', async () => {
    await expect(session().storage.downloadBLTE('ab'.repeat(16))).rejects.toThrowError('No URLs to try');
    expect(fake.requests).toEqual([]);
  });

  it("downloadBLTE fails with the decoder's error of the first host that answers", async () => {
    const { storage } = session();
    storage.cdnHosts = ['one.test', 'two.test'];
    storage.cdnPath = 'p';
    const key = 'ab'.repeat(16);
    fake.objects.set(`http://one.test/p/data/ab/ab/${key}`, bytes('junk'));
    fake.objects.set(`http://two.test/p/data/ab/ab/${key}`, blteSingle('N', 'ok'));
    await expect(storage.downloadBLTE(key)).rejects.toThrowError('Not a BLTE file');
    expect(fake.requests).toHaveLength(1);
  });
});

describe('resolveFileLocation', () => {
  const E = 'e1'.repeat(16);
  const C = 'c1'.repeat(16);
  const p = (key: string) => key.slice(0, 18);
  const archives = 'a0'.repeat(16) + ' ' + 'a1'.repeat(16);

  function resolving(setup: (s: CdnStorage) => void, entry = makeFileEntry('f.blp', 1, E, C)) {
    const { storage } = session();
    storage.cdnHosts = ['h.test'];
    storage.cdnPath = 'p';
    storage.cdnCfg.set('archives', archives);
    storage.archiveIndex = new ArchiveIndexMap();
    storage.fullKeyMap = storage.archiveIndex.wholeKeys;
    setup(storage);
    return storage.resolveFileLocation(entry);
  }
  const file = (s: CdnStorage, prefix: string, { archiveIndex, offset, size }: ArchiveEntry) =>
    s.archiveIndex!.setMember(hexToBytes(prefix), 0, prefix.length / 2, archiveIndex, offset, size);
  const inArchive = (ordinal: number, offset: number) => ({
    urls: [`http://h.test/p/data/a${ordinal}/a${ordinal}/${`a${ordinal}`.repeat(16)}`],
    offset,
    size: 5,
  });

  it.each([
    ['by its EKey prefix', (s: CdnStorage) => file(s, p(E), { archiveIndex: 1, offset: 10, size: 5 }), inArchive(1, 10)],
    [
      'by the encoding result of its EKey prefix',
      (s: CdnStorage) => {
        s.encodingMap = new Map([[p(E), 'dd'.repeat(9)]]);
        file(s, 'dd'.repeat(9), { archiveIndex: 0, offset: 20, size: 5 });
      },
      inArchive(0, 20),
    ],
    [
      'by the EKey that the encoding map gives its CKey',
      (s: CdnStorage) => {
        s.encodingMap = new Map([[p(C), 'ee'.repeat(9)]]);
        file(s, 'ee'.repeat(9), { archiveIndex: 0, offset: 30, size: 5 });
      },
      inArchive(0, 30),
    ],
    ['by its CKey prefix itself', (s: CdnStorage) => file(s, p(C), { archiveIndex: 1, offset: 40, size: 5 }), inArchive(1, 40)],
    [
      'as a loose file the download manifest knows',
      (s: CdnStorage) => {
        s.downloadEKeyMap = new Map([[p(E), E]]);
      },
      { urls: [`http://h.test/p/data/e1/e1/${E}`], offset: 0, size: 0 },
    ],
    ['not when the archive ordinal is unknown', (s: CdnStorage) => file(s, p(E), { archiveIndex: 9, offset: 1, size: 5 }), null],
  ])('finds a file %s, as a record and as a packed row', (_, setup, expected) => {
    const record = makeFileEntry('f.blp', 1, E, C);
    const packed = new FileTable().set('f.blp', record).get('f.blp')!;
    expect(packed).not.toBe(record);
    expect([resolving(setup, record), resolving(setup, packed)]).toEqual([expected, expected]);
  });

  it('finds a packed row whose EKey is shorter than a prefix under its whole key', () => {
    const short = 'ab'.repeat(8);
    const packed = new FileTable().set('s.blp', makeFileEntry('s.blp', 1, short, C)).get('s.blp')!;
    expect(resolving((s) => file(s, short, { archiveIndex: 1, offset: 50, size: 5 }), packed)).toEqual(inArchive(1, 50));
  });

  it('skips the CKey steps when the CKey equals the EKey', () => {
    const entry = makeFileEntry('f', 1, E, E);
    expect(resolving((s) => file(s, p(C), { archiveIndex: 0, offset: 1, size: 1 }), entry)).toBeNull();
  });

  it('names the hosts and path in force at each call, and warns of a loose file every time', () => {
    let storage!: CdnStorage;
    const first = resolving((s) => {
      storage = s;
      file(s, p(E), { archiveIndex: 1, offset: 10, size: 5 });
      s.downloadEKeyMap = new Map([[p(C), C]]);
    });
    const loose = makeFileEntry('loose.blp', 1, C, '');
    expect([first, storage.resolveFileLocation(loose)?.urls, storage.resolveFileLocation(loose)?.urls]).toEqual([
      inArchive(1, 10),
      [`http://h.test/p/data/c1/c1/${C}`],
      [`http://h.test/p/data/c1/c1/${C}`],
    ]);
    expect(consoleLines('warn')).toHaveLength(2);

    storage.cdnHosts = ['x.test', 'y.test'];
    expect(storage.resolveFileLocation(loose)?.urls).toEqual(['x', 'y'].map((h) => `http://${h}.test/p/data/c1/c1/${C}`));
    storage.cdnPath = 'q';
    expect(storage.resolveFileLocation(makeFileEntry('f.blp', 1, E, C))?.urls).toEqual(
      ['x', 'y'].map((h) => `http://${h}.test/q/data/a1/a1/${'a1'.repeat(16)}`),
    );
  });

  it('writes the loose warning and the unresolved error', () => {
    resolving((s) => {
      s.downloadEKeyMap = new Map([[p(E), E]]);
    });
    resolving(() => {});
    expect(consoleLines('warn')).toEqual([
      `[RESOLVE] "f.blp" NOT in archive. ekey=${p(E)} ckeyHex=${C} encodingMap.has(ekey)=false encodingResult=none dlMap.has=true → loose file ${E}`,
    ]);
    expect(consoleLines('error')).toEqual([
      `[RESOLVE] "f.blp" COMPLETELY UNRESOLVED. ekey=${p(E)} ckeyHex=${C} encodingMap.has(ekey)=false encodingResult=none`,
    ]);
  });
});

describe('connect through sub-manifests and further manifests', () => {
  const root = [sampleFile('readme.txt', 'read me'), sampleFile('Data/loose.txt', 'loose bytes', 'loose')];
  const subs = Array.from({ length: 8 }, (_, i) => ({ mount: `sub${i}`, files: [sampleFile(`f${i}.txt`, `file ${i}`)] }));
  const further = [
    { n: 10, files: [sampleFile('ten.txt', 'ten')] },
    { n: 3, files: [sampleFile('three.txt', 'three', 'loose'), sampleFile('gone.txt', 'never stored', 'nowhere')] },
  ];

  async function connected() {
    const published = publish(fake, { root, subManifests: subs, further, archives: 2 });
    for (const key of published.vfsKeys.slice(0, 8)) fake.delays.set(cdnUrl('cdn.test', 'data', key), 20);
    const s = session();
    const tree = await s.storage.connect(PRODUCT, PATCH, 'us');
    return { ...s, tree, published };
  }

  const stagesInOrder: ProgressRecord[] = [
    { stage: 'Fetching versions...' },
    { stage: 'Fetching build config...' },
    { stage: 'Loading encoding manifest...' },
    { stage: 'Encoding manifest: 13 CKey→EKey entries' },
    { stage: 'Downloading VFS root (10 entries)...' },
    ...Array.from({ length: 8 }, (_, i) => ({ stage: `Loading sub-directories... ${i + 1}/8`, progress: (i + 1) / 8 })),
    { stage: 'Loading download manifest...' },
    { stage: 'Download manifest: 2 entries' },
    { stage: 'Loading VFS from config... 1/2', progress: 0.5 },
    { stage: 'Loading VFS from config... 2/2', progress: 1 },
    { stage: 'Ready' },
  ];

  it('reports its stages in order', async () => {
    const { records } = await connected();
    expect(records).toEqual(stagesInOrder);
  });

  it('reads the sub-manifests while the encoding manifest is still awaited, and holds their stages back', async () => {
    const published = publish(fake, { root, subManifests: subs, further, archives: 2 });
    fake.delays.set(encodingUrl(published), 300);
    const records: ProgressRecord[] = [];
    let requestedBeforeEncoding: string[] = [];
    const storage = new CdnStorage((record) => {
      if (record.stage.startsWith('Encoding manifest:')) requestedBeforeEncoding = [...fake.requests];
      records.push(record);
    });
    await storage.connect(PRODUCT, PATCH, 'us');
    for (const subKey of published.vfsKeys.slice(0, 8)) expect(requestedBeforeEncoding).toContain(cdnUrl('cdn.test', 'data', subKey));
    expect(records).toEqual(stagesInOrder);
  });

  it("starts a group's downloads once the group before has arrived, before that group's last merge", async () => {
    const published = publish(fake, { root, subManifests: subs, further, archives: 2 });
    // Slow enough that the encoding step has reported, and the stages pass on as they come.
    for (const subKey of published.vfsKeys.slice(0, 8)) fake.delays.set(cdnUrl('cdn.test', 'data', subKey), 50);
    const log: string[] = [];
    const realFetch = globalThis.fetch;
    vi.spyOn(globalThis, 'fetch').mockImplementation((input, init) => {
      log.push(`fetch ${(JSON.parse(String(init?.body)) as { url: string }).url}`);
      return realFetch(input, init);
    });
    await new CdnStorage((record) => log.push(record.stage)).connect(PRODUCT, PATCH, 'us');
    // The first host refuses: a download starts with its request there.
    const secondGroup = published.vfsKeys.slice(6, 8).map((subKey) => log.indexOf(`fetch ${cdnUrl('dead.test', 'data', subKey)}`));
    expect(Math.min(...secondGroup)).toBeGreaterThan(0);
    expect(Math.max(...secondGroup)).toBeLessThan(log.indexOf('Loading sub-directories... 6/8'));
    expect(fake.maxInFlight).toBeLessThanOrEqual(6);
  });

  it('builds the tree of every manifest, with further manifests under vfs-N in number order', async () => {
    const { tree, storage } = await connected();
    expect([...tree.children.keys()]).toEqual(expect.arrayContaining(['Data', 'vfs-3', 'vfs-10']));
    const top = [...tree.children.keys()];
    expect(top.indexOf('vfs-3')).toBeLessThan(top.indexOf('vfs-10'));
    expect(treeStats(tree)).toEqual({
      files: 13,
      dirs: 11,
      totalSize: [...root, ...subs.flatMap((s) => s.files), ...further.flatMap((f) => f.files)].reduce((n, f) => n + f.content.length, 0),
    });
    expect(find(tree, 'sub5/f5.txt').ckeyHex).toBe(subs[5].files[0].ckey);
    expect(storage.buildName).toBe('B42');
    expect(tree).toBe(storage.rootTree);
  });

  it('fetches at most 6 sub-manifests at once and falls back from a refusing host', async () => {
    await connected();
    expect(fake.maxInFlight).toBe(6);
    expect(fake.requests.some((url) => url.startsWith('http://dead.test/'))).toBe(true);
  });

  it('downloads every placed file, and fails with its text for one placed nowhere', async () => {
    const { storage, tree } = await connected();
    const placed: SampleFile[] = [...root, ...subs.map((s) => ({ ...s.files[0], path: `${s.mount}/${s.files[0].path}` }))];
    placed.push({ ...further[0].files[0], path: 'vfs-10/ten.txt' }, { ...further[1].files[0], path: 'vfs-3/three.txt' });
    for (const f of placed) expect(text(await storage.downloadFile(find(tree, f.path)))).toBe(f.content);

    const gone = find(tree, 'vfs-3/gone.txt');
    const before = fake.requests.length;
    await expect(storage.downloadFile(gone)).rejects.toThrowError(`Cannot resolve location for "gone.txt" (ekey ${gone.ekeyHex})`);
    expect(fake.requests.length).toBe(before);
  });

  it('fails with the blocked text when no host serves a file', async () => {
    const { storage, tree } = await connected();
    const entry = find(tree, 'Data/loose.txt');
    fake.objects.delete(cdnUrl('cdn.test', 'data', root[1].ekey));
    await expect(storage.downloadFile(entry)).rejects.toThrowError(
      `File "loose.txt" not available for download. CDN blocked access on all hosts (ekey ${entry.ekeyHex}).`,
    );
  });
});

describe('connect with a root listfile', () => {
  function listfileBuild(archives: number, listed: SampleFile[]) {
    const plain = [sampleFile('a/one.txt', 'one'), sampleFile('b/two.txt', 'two', 'loose')];
    const lines = [...plain, ...listed].map((f) => `${f.path.replaceAll('/', ':')}|${f.ckey.toUpperCase()}`).join('\r\n');
    const listfile = sampleFile('Index', lines);
    const unread = { n: 5, files: [sampleFile('never.txt', 'never read')] };
    return { plain, published: publish(fake, { root: [...plain, listfile], unlisted: listed, further: [unread], archives }) };
  }

  it('loads the archive indexes during the connect, 12 at a time, and merges the listfile', async () => {
    const extra = [sampleFile('A/three.txt', 'three')];
    const { published } = listfileBuild(30, extra);
    for (const key of published.archiveKeys) fake.delays.set(`${cdnUrl('cdn.test', 'data', key)}.index`, 50);
    const { storage, records, stages } = session();
    const tree = await storage.connect(PRODUCT, PATCH, 'us');

    const from = stages().indexOf('Loading file list (index)...');
    expect(records.slice(from, from + 32)).toEqual([
      { stage: 'Loading file list (index)...' },
      { stage: 'Loading archive indexes (30)...' },
      ...Array.from({ length: 30 }, (_, i) => ({ stage: `Loading archive indexes... ${i + 1}/30`, progress: (i + 1) / 30 })),
    ]);
    expect(stages().slice(from + 32)).toEqual(['Ready', 'Ready']);
    expect(fake.maxInFlight).toBe(12);
    expect(fake.requests.some((url) => url.endsWith(published.vfsKeys[0]))).toBe(false);
    expect(consoleLines('info')).toContain(`[INDEX] Total archive index entries: 4 fullKeyMap: 4`);

    // The listfile's own file of the archives joins the folder "a" (size kept) and adds "A/three.txt" with size 0.
    expect(find(tree, 'a/one.txt').size).toBe(3);
    const three = find(tree, 'a/three.txt');
    expect(three).toMatchObject({ size: 0, ekeyHex: extra[0].ekey.slice(0, 18), ckeyHex: extra[0].ckey });
    expect(text(await storage.downloadFile(three))).toBe('three');
  });

  it('loads a listfile whose line is thousands of folders deep, and reads no further manifest', async () => {
    const deepPath = `${'d/'.repeat(5000)}deep.txt`;
    const { published } = listfileBuild(1, [sampleFile(deepPath, 'deep')]);
    const { storage, stages } = session();
    const tree = await storage.connect(PRODUCT, PATCH, 'us');
    expect(consoleLines('warn').filter((line) => line.startsWith('[INDEX]'))).toEqual([]);
    expect(stages().some((stage) => stage.startsWith('Loading VFS from config'))).toBe(false);
    expect(fake.requests.some((url) => url.endsWith(published.vfsKeys[0]))).toBe(false);
    const deep = find(tree, deepPath);
    expect(text(await storage.downloadFile(deep))).toBe('deep');
    expect(treeStats(tree)).toMatchObject({ files: 4, dirs: 5002 });
  });

  it('reads the further manifests when the listfile fails', async () => {
    const { published } = listfileBuild(1, []);
    fake.objects.delete(cdnUrl('cdn.test', 'data', published.archiveKeys[0]));
    const { storage, stages } = session();
    const tree = await storage.connect(PRODUCT, PATCH, 'us');
    expect(stages()).toContain('Loading VFS from config... 1/1');
    expect(find(tree, 'vfs-5/never.txt').size).toBe(10);
    expect(consoleLines('warn').some((line) => line.startsWith('[INDEX] Failed to load or parse index listfile:'))).toBe(true);
  });
});

describe('archive indexes', () => {
  it('loads once for callers that wait together, and at once afterwards', async () => {
    const { published } = { published: publish(fake, { root: [sampleFile('x', 'x')], archives: 3 }) };
    const { storage } = session();
    storage.cdnHosts = ['cdn.test'];
    storage.cdnPath = 'tpr/test';
    storage.cdnCfg.set('archives', published.archiveKeys.join('  '));
    await Promise.all([storage.ensureArchiveIndex(), storage.ensureArchiveIndex()]);
    expect(fake.requests.filter((url) => url.endsWith('.index'))).toHaveLength(3);
    const before = fake.requests.length;
    await storage.ensureArchiveIndex();
    expect(fake.requests.length).toBe(before);
    expect(storage.archiveIndexLoadPromise).toBeNull();
  });

  it('keeps 12 indexes in flight, the next starting as soon as one answers, however slow another', async () => {
    const published = publish(fake, { root: [sampleFile('x', 'x')], archives: 30 });
    const indexUrls = published.archiveKeys.map((key) => `${cdnUrl('cdn.test', 'data', key)}.index`);
    fake.delays.set(indexUrls[0], 150);
    fake.delays.set(indexUrls[13], 100);
    fake.objects.delete(indexUrls[14]);
    const { storage, records } = session();
    storage.cdnHosts = ['cdn.test'];
    storage.cdnPath = 'tpr/test';
    storage.cdnCfg.set('archives', published.archiveKeys.join(' '));
    await storage.ensureArchiveIndex();

    expect(fake.requests).toEqual(indexUrls);
    expect(fake.maxInFlight).toBe(12);
    // The 13th did not wait for the slow first one.
    expect(fake.answeredBefore[12]).toBeLessThan(12);
    expect(records.map((r) => r.stage).slice(1, -1)).toEqual(
      Array.from({ length: 30 }, (_, i) => `Loading archive indexes... ${i + 1}/30`),
    );
    expect(consoleLines('warn').filter((line) => line.startsWith('[INDEX] Archive #'))).toEqual([
      '[INDEX] Archive #14 failed: Error: HTTP 404 Not Found',
    ]);
  });

  it.each([
    ['in the same request', 30, 20],
    ['in a later request', 300, 200],
  ])(
    'gives a prefix to the archive of the latest batch holding it (%s), and within a batch to the one that came last',
    async (_, count, later) => {
      // Archives 3 and `later` (batches 0 and 1 or more) share one prefix, 3 arriving after
      // `later`; archives 21 and 22 (one batch) share another, 21 arriving last.
      const archives = Array.from({ length: count }, (_, i) => i.toString(16).padStart(4, '0').repeat(8));
      const held: Record<number, Array<[Uint8Array, number, number]>> = {
        3: [[key(0x50), 3, 30]],
        [later]: [[key(0x50), later, later * 10]],
        21: [[key(0x60), 21, 210]],
        22: [[key(0x60), 22, 220]],
      };
      archives.forEach((archive, i) => {
        const url = `${cdnUrl('cdn.test', 'data', archive)}.index`;
        fake.objects.set(url, index(held[i] ?? [[bytes(0xf0, u16be(i), key(0, 13)), i, 1]]));
      });
      fake.delays.set(`${cdnUrl('cdn.test', 'data', archives[3])}.index`, 200);
      fake.delays.set(`${cdnUrl('cdn.test', 'data', archives[21])}.index`, 100);
      const { storage } = session();
      storage.cdnHosts = ['cdn.test'];
      storage.cdnPath = 'tpr/test';
      storage.cdnCfg.set('archives', archives.join(' '));
      await storage.ensureArchiveIndex();
      expect([storage.archiveIndex!.get(hex(key(0x50)).slice(0, 18)), storage.archiveIndex!.get(hex(key(0x60)).slice(0, 18))]).toEqual([
        { archiveIndex: later, offset: later * 10, size: later },
        { archiveIndex: 21, offset: 210, size: 21 },
      ]);
    },
  );

  it('asks the first hosts in requests of one group that share the 12 places, at most two of them open', async () => {
    const published = publish(fake, { root: [sampleFile('x', 'x')], archives: 600 });
    const indexUrls = published.archiveKeys.map((key) => `${cdnUrl('cdn.test', 'data', key)}.index`);
    for (const url of indexUrls) fake.delays.set(url, 5);
    const { storage, records } = session();
    storage.cdnHosts = ['cdn.test'];
    storage.cdnPath = 'tpr/test';
    storage.cdnCfg.set('archives', published.archiveKeys.join(' '));
    await storage.ensureArchiveIndex();

    expect(fake.batches.length).toBeGreaterThan(2);
    expect(fake.batches.reduce((sum, calls) => sum + calls)).toBe(600);
    expect([fake.requests, fake.maxInFlight, fake.maxOpenBatches]).toEqual([indexUrls, 12, 2]);
    expect(records.map((r) => r.stage)).toEqual([
      'Loading archive indexes (600)...',
      ...Array.from({ length: 600 }, (_, i) => `Loading archive indexes... ${i + 1}/600`),
      'Ready',
    ]);
  });

  it('treats a configuration without archives as loaded, with no stage', async () => {
    const { storage, records } = session();
    await storage.ensureArchiveIndex();
    expect(storage.archiveIndex?.size).toBe(0);
    expect(records).toEqual([]);
  });

  it('reads an index from the second host when the first lacks it; a bad first body ends that archive', async () => {
    const good = sampleFile('g', 'good');
    const published = publish(fake, { root: [good], hosts: ['miss.test', 'cdn.test'] });
    const { storage } = session();
    storage.cdnHosts = ['miss.test', 'cdn.test'];
    storage.cdnPath = 'tpr/test';
    storage.cdnCfg.set('archives', published.archiveKeys.join(' '));
    await storage.ensureArchiveIndex();
    expect(storage.archiveIndex?.get(good.ekey.slice(0, 18))?.archiveIndex).toBe(0);
    // The first host in the batch, the second on its own after its failure.
    expect([fake.batches, fake.requests.map((url) => new URL(url).host)]).toEqual([[1], ['miss.test', 'cdn.test']]);

    const again = session().storage;
    again.cdnHosts = ['miss.test', 'cdn.test'];
    again.cdnPath = 'tpr/test';
    again.cdnCfg.set('archives', published.archiveKeys.join(' '));
    fake.objects.set(`${cdnUrl('miss.test', 'data', published.archiveKeys[0])}.index`, bytes(1, 2, 3));
    await again.ensureArchiveIndex();
    expect(again.archiveIndex?.size).toBe(0);
  });

  it('files the members as a map of every index, read in turn, would hold them', async () => {
    // Whole keys that share the prefix of key(0x50) and differ only after it.
    const sharing = (tail: number) => bytes(key(0x50, 9), key(tail, 7));
    const indexes = [
      // The same prefix three times, one whole key twice: the key first seen last keeps the prefix.
      index([
        [sharing(1), 1, 10],
        [key(0x10), 2, 20],
        [sharing(2), 3, 30],
        [sharing(1), 4, 40],
      ]),
      // Keys of exactly a prefix's width replace the entries but leave the whole keys as they were.
      index(
        [
          [key(0x10, 9), 5, 50],
          [key(0x60, 9), 6, 60],
        ],
        { keySize: 9 },
      ),
      // Keys shorter than a prefix are prefixes of their own.
      index(
        [
          [key(0x30, 6), 7, 70],
          [key(0x10, 6), 8, 80],
        ],
        { keySize: 6 },
      ),
      // A later archive of wider keys replaces both entry and whole key.
      index(
        [
          [key(0x10, 32), 9, 90],
          [key(0xa0, 32), 10, 100],
        ],
        { keySize: 32 },
      ),
    ];
    const archives = indexes.map((_, i) => `${i}f`.repeat(16));
    indexes.forEach((data, i) => {
      const url = `${cdnUrl('cdn.test', 'data', archives[i])}.index`;
      fake.objects.set(url, data);
      fake.delays.set(url, 30 * i); // one batch: they arrive in list order
    });
    const { storage } = session();
    storage.cdnHosts = ['cdn.test'];
    storage.cdnPath = 'tpr/test';
    storage.cdnCfg.set('archives', archives.join(' '));
    await storage.ensureArchiveIndex();

    const entries = new Map<string, ArchiveEntry>();
    const wholeKeys = new Map<string, string>();
    indexes.forEach((data, ordinal) => {
      for (const [whole, member] of parseCdnIndex(data, ordinal, { indexLogCount: 3 })) {
        entries.set(whole.slice(0, 18), { archiveIndex: ordinal, ...member });
        if (whole.length > 18) wholeKeys.set(whole.slice(0, 18), whole);
      }
    });
    expect([entries.get(hex(key(0x50, 9))), wholeKeys.get(hex(key(0x10, 9)))]).toEqual([
      { archiveIndex: 0, offset: 30, size: 3 },
      hex(key(0x10, 32)),
    ]);
    expect([storage.archiveIndex!.size, storage.fullKeyMap!.size]).toEqual([entries.size, wholeKeys.size]);
    for (const [prefix, entry] of entries) {
      expect(storage.archiveIndex!.get(prefix), prefix).toEqual(entry);
      expect(storage.fullKeyMap!.get(prefix), prefix).toBe(wholeKeys.get(prefix));
    }
    for (const absent of [hex(key(0xa0, 9)).toUpperCase(), hex(key(0x51, 9)), hex(key(0x30, 5)), '']) {
      expect([storage.archiveIndex!.has(absent), storage.fullKeyMap!.has(absent)], absent).toEqual([false, false]);
    }
  });

  it('decodes a ranged read from the magic and passes over a host whose answer does not decode', async () => {
    const { storage } = session();
    storage.cdnHosts = ['bad.test', 'cdn.test'];
    const container = blteSingle('N', 'payload');
    fake.objects.set('http://bad.test/arch', bytes('x'.repeat(40)));
    fake.objects.set('http://cdn.test/arch', bytes('0123456789', container));
    const location = { urls: ['http://bad.test/arch', 'http://cdn.test/arch'], offset: 0, size: 10 + container.length };
    expect(text(await storage.tryFetchArchive(location))).toBe('payload');
    await expect(storage.tryFetchArchive({ urls: [], offset: 0, size: 1 })).rejects.toThrowError('CDN_BLOCKED');
  });
});

describe('connect failures', () => {
  const table = (text: string) => bytes(text);
  it.each([
    [
      'a versions table with only a header',
      () => fake.objects.set(`${PATCH}/${PRODUCT}/versions`, table('Region!STRING:0|BuildConfig!HEX:16\n## seqn = 1\n')),
      'No version info found',
    ],
    ['a patch server that cannot be reached', () => fake.objects.delete(`${PATCH}/${PRODUCT}/versions`), 'HTTP 404 Not Found'],
    [
      'no host serving the build configuration',
      () => {
        fake.refusing.add('cdn.test');
      },
      'Build config unavailable from all 2 CDN host(s)',
    ],
    [
      'a root manifest that is not TVFS',
      (p: ReturnType<typeof publish>) => fake.objects.set(cdnUrl('cdn.test', 'data', p.rootKey), blteSingle('N', 'TVFX')),
      'Bad TVFS signature: 0x54564658',
    ],
  ])('%s', async (_, breakIt, message) => {
    const published = publish(fake, { root: [sampleFile('x', 'x')] });
    breakIt(published);
    await expect(session().storage.connect(PRODUCT, PATCH, 'us')).rejects.toSatisfy(
      (error: unknown) => (error instanceof Error ? error.message : error) === message,
    );
  });

  it.each([
    ['a body that is not BLTE', bytes('EN'), [], ['[ENCODING] Failed to load: Error: Not a BLTE file']],
    [
      'a record past the end',
      blteSingle('N', encodingManifest([[record(key(1), key(2))]]).subarray(0, 22 + 4 + 32 + 6 + 16 + 8)),
      ['[ENCODING] raw data size: 88 magic: EN version: 1'],
      ['[ENCODING] Failed to load: Error: Encoding manifest record at 58 runs past the end of the data (88 bytes)'],
    ],
  ])('goes on without the encoding manifest after %s, with its console lines', async (_, body, info, error) => {
    const published = publish(fake, { root: [sampleFile('x', 'x')] });
    fake.objects.set(encodingUrl(published), body);
    const { storage, stages } = session();
    await storage.connect(PRODUCT, PATCH, 'us');
    expect(stages().slice(2, 4)).toEqual(['Loading encoding manifest...', 'Downloading VFS root (0 entries)...']);
    expect(storage.encodingMap.size).toBe(0);
    expect(consoleLines('info').filter((line) => line.startsWith('[ENCODING]'))).toEqual(info);
    expect(consoleLines('error')).toEqual(error);
  });

  it('fails with "No VFS root in build config" after announcing 0 entries', async () => {
    const published = publish(fake, { root: [sampleFile('x', 'x')] });
    fake.objects.set(cdnUrl('cdn.test', 'config', published.buildConfigKey), bytes('build-name = x\nvfs-root =\n'));
    const { storage, stages } = session();
    await expect(storage.connect(PRODUCT, PATCH, 'us')).rejects.toThrowError('No VFS root in build config');
    expect(stages().at(-1)).toBe('Downloading VFS root (0 entries)...');
    expect(storage.buildName).toBe('x');
  });

  it('fetches the root and the download manifest beside the encoding manifest, each failing at its own step', async () => {
    const published = publish(fake, { root: [sampleFile('x', 'x')] });
    for (const url of fake.objects.keys()) if (url.includes('/data/')) fake.delays.set(url, 100);
    await session().storage.connect(PRODUCT, PATCH, 'us');
    expect(fake.maxInFlight).toBe(3);

    fake.delays.clear();
    fake.objects.delete(cdnUrl('cdn.test', 'data', published.rootKey));
    const { storage, stages } = session();
    await expect(storage.connect(PRODUCT, PATCH, 'us')).rejects.toSatisfy(
      (error: unknown) => (error instanceof Error ? error.message : error) === 'HTTP 404 Not Found',
    );
    expect(stages().slice(-3)).toEqual([
      'Loading encoding manifest...',
      'Encoding manifest: 1 CKey→EKey entries',
      'Downloading VFS root (0 entries)...',
    ]);
  });

  it('chooses the version row of the region without case, else the first row', async () => {
    publish(fake, { root: [sampleFile('x', 'x')] });
    const versions = fake.objects.get(`${PATCH}/${PRODUCT}/versions`)!;
    const [header, seqn, row] = text(versions).split('\n');
    const broken = row.replace(/^US\|[0-9a-f]+/, `eu|${newKey()}`);
    fake.objects.set(`${PATCH}/${PRODUCT}/versions`, bytes([header, seqn, broken, row].join('\n')));
    await expect(session().storage.connect(PRODUCT, PATCH, 'us')).resolves.toBeDefined();
    await expect(session().storage.connect(PRODUCT, PATCH, 'kr')).rejects.toThrowError(/Build config unavailable/);
  });
});
