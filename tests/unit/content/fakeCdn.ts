// Publishes small hand-made builds on a FakeHost: patch-server tables, configurations,
// manifests, archives with their indexes and loose files.
import { be, blteSingle, bytes, downloadManifest, encodingManifest, index, record, spans, tvfs, zlib, type Rec } from './build.ts';
import type { FakeHost } from './fakeHost.ts';

export const PATCH = 'http://patch.test:1119';
export const PRODUCT = 'w3';
export const CDN_PATH = 'tpr/test';

let keyCounter = 0;
/** A fresh 32-digit key; its first 8 digits make it unique. */
export function newKey(): string {
  keyCounter++;
  return keyCounter.toString(16).padStart(8, '0') + '5a5a5a5a5a5a5a5a5a5a5a5a';
}

const keyBytes = (hexKey: string) => Uint8Array.from(Buffer.from(hexKey, 'hex'));

export type Place = 'archive' | 'loose' | 'nowhere';

export interface SampleFile {
  path: string;
  content: string;
  place: Place;
  ekey: string;
  ckey: string;
  /** The stored container, as the CDN serves it. */
  stored: Uint8Array;
}

export function sampleFile(path: string, content: string, place: Place = 'archive'): SampleFile {
  return { path, content, place, ekey: newKey(), ckey: newKey(), stored: blteSingle('Z', zlib(content)) };
}

export interface SampleBuild {
  /** Host names as the cdns table lists them. */
  hosts?: string[];
  /** The hosts that hold the objects; the others answer 404. */
  serving?: string[];
  root: SampleFile[];
  /** Sub-manifests that the root lists under their mount folder. */
  subManifests?: Array<{ mount: string; files: SampleFile[] }>;
  /** Further VFS manifests the root does not list, by their number. */
  further?: Array<{ n: number; files: SampleFile[] }>;
  /** Files that are stored and in the encoding manifest but in no TVFS manifest. */
  unlisted?: SampleFile[];
  /** Files spread over this many archives (at least one when any file lies in an archive). */
  archives?: number;
  /** Extra lines of the build configuration. */
  buildConfig?: string;
}

export interface Published {
  buildConfigKey: string;
  cdnConfigKey: string;
  rootKey: string;
  archiveKeys: string[];
  vfsKeys: string[];
}

interface TvfsFile {
  path: string;
  ekey: string;
  ckey: string;
  size: number;
}

/** A TVFS manifest with CKeys, one top-level node per file whose name is its whole path. */
export function tvfsOf(files: TvfsFile[]): Uint8Array {
  const cftLength = 32 * files.length;
  const width = cftLength > 0xffffff ? 4 : cftLength > 0xffff ? 3 : cftLength > 0xff ? 2 : 1;
  const spanLength = 1 + 8 + width;
  return tvfs({
    ekeySize: 16,
    flags: 1,
    pathTable: bytes(...files.map((f, i) => bytes(f.path.length, f.path, 0xff, be(i * spanLength, 4)))),
    vfsTable: bytes(...files.map((f, i) => spans([[f.size, i * 32]], width))),
    cftTable: bytes(...files.map((f) => bytes(keyBytes(f.ckey), keyBytes(f.ekey)))),
  });
}

const asTvfsFile = (f: SampleFile): TvfsFile => ({ path: f.path, ekey: f.ekey, ckey: f.ckey, size: f.content.length });

export function cdnUrl(host: string, kind: string, key: string): string {
  return `http://${host}/${CDN_PATH}/${kind}/${key.slice(0, 2)}/${key.slice(2, 4)}/${key}`;
}

export function publish(fake: FakeHost, build: SampleBuild): Published {
  const hosts = build.hosts ?? ['dead.test', 'cdn.test'];
  const serving = build.serving ?? ['cdn.test'];
  const put = (kind: string, key: string, data: Uint8Array) => {
    for (const host of serving) fake.objects.set(cdnUrl(host, kind, key), data);
  };
  fake.refusing.add('dead.test');

  const subs = build.subManifests ?? [];
  const further = build.further ?? [];
  const all = [...build.root, ...subs.flatMap((s) => s.files), ...further.flatMap((f) => f.files), ...(build.unlisted ?? [])];

  // Manifests.
  const vfsKeys: string[] = [];
  const rootKey = newKey();
  const rootListed: TvfsFile[] = build.root.map(asTvfsFile);
  const configLines = [`vfs-root = ${newKey()} ${rootKey}`];
  // Sub-manifests take numbers from 100 up, clear of the further manifests' own.
  let n = 100;
  for (const sub of subs) {
    const key = newKey();
    vfsKeys.push(key);
    put('data', key, blteSingle('N', tvfsOf(sub.files.map(asTvfsFile))));
    rootListed.push({ path: sub.mount, ekey: key, ckey: newKey(), size: 0 });
    configLines.push(`vfs-${n++} = ${newKey()} ${key}`);
  }
  for (const extra of further) {
    const key = newKey();
    vfsKeys.push(key);
    put('data', key, blteSingle('N', tvfsOf(extra.files.map(asTvfsFile))));
    configLines.push(`vfs-${extra.n} = ${newKey()} ${key}`);
  }
  put('data', rootKey, blteSingle('N', tvfsOf(rootListed)));

  const encodingKey = newKey();
  const records = all.map((f) => record(keyBytes(f.ckey), keyBytes(f.ekey)));
  put('data', encodingKey, blteSingle('Z', zlib(encodingManifest([records], { pageKiB: 4 }))));
  const downloadKey = newKey();
  const loose = all.filter((f) => f.place === 'loose');
  put(
    'data',
    downloadKey,
    blteSingle(
      'N',
      downloadManifest(
        3,
        loose.map((f) => keyBytes(f.ekey)),
      ),
    ),
  );
  configLines.push(`encoding = ${newKey()} ${encodingKey}`, `download = ${newKey()} ${downloadKey}`);

  // Files.
  for (const f of loose) put('data', f.ekey, f.stored);
  const archived = all.filter((f) => f.place === 'archive');
  const archiveCount = archived.length === 0 ? (build.archives ?? 0) : Math.max(1, build.archives ?? 1);
  const archiveKeys = Array.from({ length: archiveCount }, () => newKey());
  archiveKeys.forEach((archiveKey, a) => {
    const members = archived.filter((_, i) => i % archiveCount === a);
    const parts: Uint8Array[] = [];
    const recs: Rec[] = [];
    let offset = 0;
    for (const f of members) {
      // A little junk before each member, as archives hold more than one kind of data.
      parts.push(bytes('pad'), f.stored);
      recs.push([keyBytes(f.ekey), f.stored.length, offset + 3]);
      offset += 3 + f.stored.length;
    }
    put('data', archiveKey, bytes(...parts));
    put('data', `${archiveKey}.index`, index(recs));
  });

  // Configurations and tables.
  const buildConfigKey = newKey();
  const buildConfig = ['# Build Configuration', ...configLines, build.buildConfig ?? 'build-name = B42'].join('\n');
  put('config', buildConfigKey, bytes(buildConfig));
  const cdnConfigKey = newKey();
  put('config', cdnConfigKey, bytes(`# CDN Configuration\narchives = ${archiveKeys.join(' ')}\n`));
  fake.objects.set(
    `${PATCH}/${PRODUCT}/versions`,
    bytes(`Region!STRING:0|BuildConfig!HEX:16|CDNConfig!HEX:16|BuildId!DEC:4\n## seqn = 7\nUS|${buildConfigKey}|${cdnConfigKey}|1\n`),
  );
  fake.objects.set(`${PATCH}/${PRODUCT}/cdns`, bytes(`Name!STRING:0|Path!STRING:0|Hosts!STRING:0\nus|${CDN_PATH}|${hosts.join(' ')}\n`));
  return { buildConfigKey, cdnConfigKey, rootKey, archiveKeys, vfsKeys };
}
