// connect and downloadFile end to end: the content client in Node, the real native
// commands of quillfern-devserver, and the small sample CDN behind its proxy setting.
import { beforeAll, describe, expect, it } from 'vitest';
import {
  CdnStorage,
  realms,
  resolvePath,
  treeStats,
  type FileEntry,
  type FolderNode,
  type ProgressRecord,
} from '../../../ui/content/index.ts';
import { contentClientOnSample } from '../../support/contentClient.ts';
import { type SampleBuild, type SampleFile } from '../../support/sampleCdn.ts';

const sample = contentClientOnSample();

function hostOf(region: string): string {
  return realms.find((r) => r.region === region)!.host;
}

function textOf(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure);
}

/** Every file of the tree under its lower-cased path, with its size. */
function listTree(folder: FolderNode, prefix = '', out = new Map<string, number>()): Map<string, number> {
  for (const [name, file] of folder.files) out.set(`${prefix}${name}`.toLowerCase(), file.size);
  for (const [name, child] of folder.children) listTree(child, `${prefix}${name}/`, out);
  return out;
}

async function connect(product: string, region: string): Promise<{ storage: CdnStorage; root: FolderNode; stages: ProgressRecord[] }> {
  const stages: ProgressRecord[] = [];
  const storage = new CdnStorage((record) => stages.push(record));
  const root = await storage.connect(product, hostOf(region), region);
  return { storage, root, stages };
}

/** Runs `work` over `items`, `width` at a time. */
async function inParallel<T>(items: readonly T[], width: number, work: (item: T) => Promise<void>): Promise<void> {
  let next = 0;
  await Promise.all(
    Array.from({ length: width }, async () => {
      while (next < items.length) await work(items[next++]);
    }),
  );
}

const connects: { product: 'w3' | 'wow'; region: string; build: 'main' | 'alt' }[] = [
  { product: 'w3', region: 'us', build: 'main' },
  { product: 'w3', region: 'eu', build: 'alt' },
  { product: 'wow', region: 'us', build: 'main' },
  { product: 'wow', region: 'eu', build: 'alt' },
];

describe('connect', () => {
  it.each(connects)('$product in $region builds the tree the generator wrote', async ({ product, region, build }) => {
    const expected: SampleBuild = sample.cdn.build(product, build);
    const { storage, root, stages } = await connect(product, region);

    const stats = treeStats(root);
    expect({ files: stats.files, totalSize: stats.totalSize }).toEqual({ files: expected.fileCount, totalSize: expected.totalSize });
    expect(listTree(root)).toEqual(new Map(expected.files.map((f) => [f.path.toLowerCase(), f.size])));
    expect(storage.buildName).toBe(expected.buildName);
    // Each build's download manifest version must be read right, or its loose files would not resolve.
    expect(stages).toContainEqual({ stage: `Download manifest: ${storage.downloadEKeyMap?.size} entries` });
    const named = expected.files.filter((f) => f.placement === 'loose' || f.placement === 'lost').map((f) => f.ekey);
    expect(named.filter((ekey) => !storage.downloadEKeyMap!.get(ekey)?.startsWith(ekey))).toEqual([]);
    expect(stages.at(-1)).toEqual({ stage: 'Ready' });
    const counted = product === 'w3' ? 'Loading archive indexes... ' : 'Loading sub-directories... ';
    expect(stages.filter((s) => s.stage.startsWith(counted)).at(-1)?.progress).toBe(1);
  });

  it.each([
    { product: 'w3', region: 'kr', text: 'HTTP 503 Service Unavailable' },
    { product: 'hero', region: 'us', text: 'HTTP 404 Not Found' },
  ])('fails for $product in $region with "$text"', async ({ product, region, text }) => {
    const failure = await connect(product, region).then(
      () => null,
      (e: unknown) => e,
    );
    expect(textOf(failure)).toBe(text);
  });
});

describe.each(['w3', 'wow'] as const)('downloadFile on %s', (product) => {
  let storage: CdnStorage;
  let root: FolderNode;
  let expected: SampleBuild;

  beforeAll(async () => {
    expected = sample.cdn.build(product, 'main');
    ({ storage, root } = await connect(product, 'us'));
    await sample.cdn.clearRequests();
  });

  const entryOf = (file: SampleFile): FileEntry => {
    const entry = resolvePath(root, file.path);
    expect(entry, file.path).not.toBeNull();
    return entry!;
  };

  it('gives back the bytes the generator wrote for every placed file', async () => {
    const placed = expected.files.filter((f) => f.placement === 'archive' || f.placement === 'loose');
    expect(placed.some((f) => f.encrypted && f.decodedSize < f.size)).toBe(true);
    const wrong: string[] = [];
    await inParallel(placed, 8, async (file) => {
      const entry = entryOf(file);
      const bytes = await storage.downloadFile(entry);
      const location = storage.resolveFileLocation(entry)!;
      expect(
        location.urls.map((u) => new URL(u).host),
        file.path,
      ).toEqual(sample.cdn.cdnHosts);
      expect(location.size > 0 ? 'archive' : 'loose', file.path).toBe(file.placement);
      const want = await sample.cdn.decoded(file);
      if (Buffer.compare(Buffer.from(bytes), Buffer.from(want)) !== 0)
        wrong.push(`${file.path}: ${bytes.length} bytes, want ${want.length}`);
    });
    expect(wrong).toEqual([]);
  });

  it('falls back past the refusing host and the host that lacks an object', async () => {
    const [refusing, partial, complete] = sample.cdn.cdnHosts;
    expect(refusing).toMatch(/^127\.0\.0\.1:\d+$/);
    const log = await sample.cdn.requests();
    expect(log.some((r) => r.host === refusing)).toBe(false);
    const missed = log.filter((r) => r.host === partial && r.status === 404);
    expect(missed.length).toBeGreaterThan(0);
    for (const miss of missed) {
      expect(log, miss.path).toContainEqual(
        expect.objectContaining({ host: complete, path: miss.path, range: miss.range, status: miss.range ? 206 : 200 }),
      );
    }
  });

  it('fails with its text for a file that resolves nowhere or that no host has', async () => {
    const failing = expected.files.filter((f) => f.placement === 'none' || f.placement === 'lost');
    expect(new Set(failing.map((f) => f.placement))).toEqual(new Set(['none', 'lost']));
    for (const file of failing) {
      const entry = entryOf(file);
      const failure = await storage.downloadFile(entry).then(
        () => null,
        (e: unknown) => e,
      );
      expect(textOf(failure)).toBe(
        file.placement === 'none'
          ? `Cannot resolve location for "${entry.name}" (ekey ${entry.ekeyHex})`
          : `File "${entry.name}" not available for download. CDN blocked access on all hosts (ekey ${entry.ekeyHex}).`,
      );
    }
  });
});
