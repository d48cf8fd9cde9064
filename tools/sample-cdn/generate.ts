// The sample CDN's generator: complete builds of two products, deterministic from a seed.
//
// What a sample holds (the tests read the details from expected.json):
// - `w3`: a TVFS root (CKeys included) whose root folder holds the listfile "index"
//   (`path|CKEY` lines, some with ":" separators, CR LF endings, an upper-case key,
//   a differently cased path, lines that are skipped, and files that only the
//   listfile names); one sub-manifest at `_locales/enus.w3mod`; one further `vfs-N`
//   manifest that is never read, since the listfile loads. Every file found under
//   tools/sample-cdn/media/ (except the TypeScript that makes media) is in the tree
//   at `media/<its path there>`.
// - `wow`: no listfile; a root with a few files and SUB_MANIFESTS sub-manifests
//   (CKeys left out), then further `vfs-N` manifests read one by one into `vfs-N/`,
//   one of which is missing from every host.
// - Placement of a file's encoded object: in an archive (most), loose, in no place
//   at all (the listing names it, nothing resolves it), or "lost" (the download
//   manifest names it, no host has it). A few files are encrypted: a chunk table of
//   'N', 'E' and 'Z' chunks, so that they decode shorter than their size. Two files
//   have two spans: the tree shows both spans' size, the bytes are the first span's.
// - Two builds per product: "main" (regions us, kr, cn) and "alt" (eu), which differ
//   in name and in the download manifest's version: w3 3 and 1, wow 2 and 3.
// - Scales: `small` (hundreds of files) for tests; `large` puts LARGE_FILES files in
//   20 sub-manifests of `wow`, in 2,000 archives.
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readdirSync, readFileSync, renameSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { ByteWriter, fromHex, hex } from './formats/bytes.ts';
import { decodedContent, encodeBlte, md5, type BlteChunk } from './formats/blte.ts';
import { writeDownloadManifest, type DownloadEntry } from './formats/download.ts';
import { writeEncodingManifest, type EncodingRecord } from './formats/encoding.ts';
import { writeKeyValueConfig, writePsvTable } from './formats/tables.ts';
import { writeTvfs, type TvfsFile } from './formats/tvfs.ts';
import { CdnStore } from './cdn-store.ts';
import { buildOfRegion, REGIONS, SAMPLE_PRODUCTS, type SampleProduct } from './layout.ts';
import { Random } from './random.ts';

export type Scale = 'small' | 'large';
export type Placement = 'archive' | 'loose' | 'none' | 'lost';

const here = dirname(fileURLToPath(import.meta.url));
export const MEDIA_DIR = join(here, 'media');
export const OUT_DIR = join(here, 'out');
export const SUB_MANIFESTS = { small: 7, large: 20 } as const;
export const LARGE_FILES = 1_000_000;
const LARGE_ARCHIVES = 2_000;

/** One file of the tree that a connect builds, as the generator placed it. */
export interface SampleFile {
  path: string;
  /** Size that the tree shows: the spans' sum, or 0 for a file that only the listfile names. */
  size: number;
  /** The tree entry's `ekeyHex` (18 digits). */
  ekey: string;
  /** Full CKey of the bytes that downloading the file gives back (32 digits). */
  ckey: string;
  placement: Placement;
  encrypted: boolean;
  listfileOnly: boolean;
  /** Length of the bytes that downloading the file gives back. */
  decodedSize: number;
}

export interface SampleBuild {
  product: SampleProduct;
  build: 'main' | 'alt';
  buildName: string;
  buildConfig: string;
  cdnConfig: string;
  downloadVersion: 1 | 2 | 3;
  archives: number;
  subManifests: number;
  furtherManifests: number;
  fileCount: number;
  totalSize: number;
  /** Every file of the tree (small scale only; large lists the first thousand). */
  files: SampleFile[];
}

export interface SampleExpectation {
  scale: Scale;
  seed: number;
  builds: SampleBuild[];
}

// ---------------------------------------------------------------------------
// Files and their encoded objects

interface PlannedFile {
  path: string;
  content: Uint8Array;
  style: 'plain' | 'zlib' | 'chunked' | 'encrypted';
  placement: Placement;
  extraSpan?: number;
}

interface WrittenFile {
  plan: PlannedFile;
  ckey: Uint8Array;
  ekey: Uint8Array;
  decoded: Uint8Array;
}

function chunksFor(content: Uint8Array, style: PlannedFile['style']): BlteChunk[] {
  switch (style) {
    case 'plain':
      return [{ mode: 'N', plain: content }];
    case 'zlib':
      return [{ mode: 'Z', plain: content }];
    case 'encrypted': {
      const a = Math.floor(content.length / 3);
      const b = Math.floor((2 * content.length) / 3);
      return [
        { mode: 'N', plain: content.subarray(0, a) },
        { mode: 'E', plain: content.subarray(a, b) },
        { mode: 'Z', plain: content.subarray(b) },
      ];
    }
    case 'chunked': {
      const size = content.length > 512 * 1024 ? 256 * 1024 : Math.max(1, Math.ceil(content.length / 3));
      const chunks: BlteChunk[] = [];
      for (let at = 0, i = 0; at < content.length || i === 0; at += size, i++) {
        chunks.push({ mode: i % 2 ? 'N' : 'Z', plain: content.subarray(at, at + size) });
      }
      return chunks;
    }
  }
}

/** Keeps what the encoding and download manifests list, in the order written, in flat buffers. */
class Ledger {
  private readonly keys = new ByteWriter(); // CKey, EKey, and a second EKey or zeros, per record
  private readonly sizes: number[] = []; // content size, encoded size, per record
  count = 0;

  /** Every tenth record lists a second EKey, which readers pass over. */
  add(ckey: Uint8Array, ekey: Uint8Array, contentSize: number, encodedSize: number, random: Random): void {
    this.keys.bytes(ckey).bytes(ekey).bytes(this.count % 10 === 9 ? random.bytes(16) : ZERO_KEY);
    this.sizes.push(contentSize, encodedSize);
    this.count++;
  }

  *encoding(): Iterable<EncodingRecord> {
    const keys = this.keys.result();
    for (let i = 0; i < this.count; i++) {
      const at = i * 48;
      const ekeys = i % 10 === 9 ? [keys.subarray(at + 16, at + 32), keys.subarray(at + 32, at + 48)] : [keys.subarray(at + 16, at + 32)];
      yield { ckey: keys.subarray(at, at + 16), ekeys, contentSize: this.sizes[2 * i] };
    }
  }

  /** The first `count` records' EKeys, as the download manifest lists them. */
  *download(count: number): Iterable<DownloadEntry> {
    const keys = this.keys.result();
    for (let i = 0; i < count; i++) yield { ekey: keys.subarray(i * 48 + 16, i * 48 + 32), size: this.sizes[2 * i + 1] };
  }
}

const ZERO_KEY = new Uint8Array(16);

class ProductWriter {
  readonly ledger = new Ledger();
  readonly store: CdnStore;

  /**
   * `decodedDir`, when given, receives each file's decoded bytes under its CKey,
   * so that tests can compare what a download gives back.
   */
  constructor(
    dir: string,
    readonly product: SampleProduct,
    membersPerArchive: number,
    private readonly random: Random,
    private readonly decodedDir?: string,
  ) {
    this.store = new CdnStore(join(dir, 'cdn', SAMPLE_PRODUCTS[product].cdnPath), membersPerArchive);
  }

  /** Encodes a file and puts its object where its placement says. */
  writeFile(plan: PlannedFile): WrittenFile {
    const chunks = chunksFor(plan.content, plan.style);
    const encoded = encodeBlte(chunks);
    const ckey = md5(plan.content);
    const ekey = md5(encoded);
    if (plan.placement === 'archive') this.store.addToArchive(ekey, encoded);
    if (plan.placement === 'loose') this.store.loose(hex(ekey), encoded);
    if (plan.placement !== 'none') this.ledger.add(ckey, ekey, plan.content.length, encoded.length, this.random);
    const decoded = decodedContent(chunks);
    if (this.decodedDir) writeFileSync(join(this.decodedDir, hex(ckey)), decoded);
    return { plan, ckey, ekey, decoded };
  }

  /** A whole manifest as a loose object: the value pair "<ckey> <ekey>" of a configuration. */
  writeManifest(content: Uint8Array, listed = true): { ckey: string; ekey: string; pair: string; sizes: string } {
    const step = 64 * 1024;
    const chunks: BlteChunk[] = [];
    for (let at = 0; at < content.length || chunks.length === 0; at += step) {
      chunks.push({ mode: chunks.length % 4 === 0 ? 'Z' : 'N', plain: content.subarray(at, at + step) });
    }
    const encoded = encodeBlte(chunks, { table: chunks.length > 1 });
    const ckey = md5(content);
    const ekey = md5(encoded);
    if (listed) {
      this.store.loose(hex(ekey), encoded);
      this.ledger.add(ckey, ekey, content.length, encoded.length, this.random);
    }
    return {
      ckey: hex(ckey),
      ekey: hex(ekey),
      pair: `${hex(ckey)} ${hex(ekey)}`,
      sizes: `${content.length} ${encoded.length}`,
    };
  }
}

function tvfsFileOf(path: string, file: WrittenFile, random: Random): TvfsFile {
  const spans = [{ ekey: file.ekey, ckey: file.ckey, size: file.plan.content.length }];
  if (file.plan.extraSpan) spans.push({ ekey: random.bytes(16), ckey: random.bytes(16), size: file.plan.extraSpan });
  return { path, spans };
}

function expectedOf(path: string, file: WrittenFile): SampleFile {
  return {
    path,
    size: file.plan.content.length + (file.plan.extraSpan ?? 0),
    ekey: hex(file.ekey).slice(0, 18),
    ckey: hex(file.ckey),
    placement: file.plan.placement,
    encrypted: file.plan.style === 'encrypted',
    listfileOnly: false,
    decodedSize: file.decoded.length,
  };
}

// ---------------------------------------------------------------------------
// Planning the files of a sample

const WORDS = ['footman', 'grunt', 'peasant', 'ruins', 'banner', 'forest', 'crate', 'ember', 'frost', 'glyph', 'harbor', 'lantern', 'meadow', 'obelisk', 'quarry', 'rune', 'spire', 'tundra', 'vault', 'willow'];
const EXTENSIONS = ['blp', 'mdx', 'txt', 'wav', 'mp3', 'slk', 'j', 'dds', 'toc', 'xml'];

function contentFor(random: Random, path: string, size: number, style: PlannedFile['style']): Uint8Array {
  if (style === 'plain') {
    const head = Buffer.from(`${path}\n`, 'utf8');
    const out = random.bytes(Math.max(size, head.length));
    out.set(head.subarray(0, out.length));
    return out;
  }
  // Text compresses, as most real content does.
  const lines: string[] = [];
  let length = 0;
  for (let i = 0; length < size; i++) {
    const line = `${path} line ${i} ${random.pick(WORDS)} ${random.below(100000)}\n`;
    lines.push(line);
    length += line.length;
  }
  return Buffer.from(lines.join('').slice(0, size), 'utf8');
}

/**
 * `count` files under `base` with unique lower-case paths. Placements and styles are
 * drawn so that every kind appears: `special` lists the kinds that must be there.
 */
interface PlanOptions {
  maxSize: number;
  encrypted?: number;
  twoSpan?: number;
  /** Make the last file empty. */
  empty?: boolean;
  /** Share of loose files among the files that `special` leaves (1/8 unless given). */
  looseShare?: number;
  styles?: readonly PlannedFile['style'][];
}

function planFiles(random: Random, base: string, count: number, special: readonly Placement[], options: PlanOptions): PlannedFile[] {
  const seen = new Set<string>();
  const files: PlannedFile[] = [];
  const placements: Placement[] = [...special];
  const looseShare = options.looseShare ?? 1 / 8;
  while (placements.length < count) placements.push(random.next() / 0x100000000 < looseShare ? 'loose' : 'archive');
  for (let i = placements.length - 1; i > 0; i--) {
    const j = random.below(i + 1);
    [placements[i], placements[j]] = [placements[j], placements[i]];
  }
  const styles = options.styles ?? ['plain', 'zlib', 'chunked'];
  for (let i = 0; i < count; i++) {
    let path: string;
    do {
      const depth = 1 + random.below(3);
      const folders = Array.from({ length: depth }, () => random.pick(WORDS));
      path = `${base}/${folders.join('/')}/${random.pick(WORDS)}-${random.below(1000)}.${random.pick(EXTENSIONS)}`;
    } while (seen.has(path));
    seen.add(path);
    const placement = placements[i];
    const encrypted = i < (options.encrypted ?? 0) && (placement === 'archive' || placement === 'loose');
    const style = encrypted ? 'encrypted' : styles[random.below(styles.length)];
    const size = options.empty && i === count - 1 ? 0 : 24 + random.below(options.maxSize);
    const extraSpan = i >= count - (options.twoSpan ?? 0) && placement === 'archive' ? 1000 + random.below(5000) : undefined;
    files.push({ path, content: contentFor(random, path, size, style), style, placement, extraSpan });
  }
  return files;
}

function mediaFiles(): PlannedFile[] {
  if (!existsSync(MEDIA_DIR)) return [];
  const out: PlannedFile[] = [];
  const walk = (folder: string) => {
    for (const name of readdirSync(folder).sort()) {
      const full = join(folder, name);
      if (statSync(full).isDirectory()) walk(full);
      else if (!name.endsWith('.ts')) {
        const content = new Uint8Array(readFileSync(full));
        out.push({
          path: `media/${relative(MEDIA_DIR, full).split('\\').join('/')}`,
          content,
          style: content.length > 64 * 1024 ? 'chunked' : 'zlib',
          placement: 'archive',
        });
      }
    }
  };
  walk(MEDIA_DIR);
  return out;
}

// ---------------------------------------------------------------------------
// Builds

/** The expected tree of a build; a large sample keeps only its first files' details. */
class TreeExpectation {
  readonly files: SampleFile[] = [];
  count = 0;
  size = 0;

  constructor(private readonly keep: number) {}

  add(files: readonly SampleFile[]): void {
    for (const f of files) {
      this.count++;
      this.size += f.size;
      if (this.files.length < this.keep) this.files.push(f);
    }
  }
}

interface ManifestRef {
  ckey: string;
  ekey: string;
  pair: string;
  sizes: string;
}

interface ProductParts {
  root: ManifestRef;
  /** In the order written to the build configuration. */
  vfs: { n: number; ref: ManifestRef }[];
  tree: TreeExpectation;
  subManifests: number;
  furtherManifests: number;
}

interface ManifestFiles {
  entries: TvfsFile[];
  expected: SampleFile[];
}

function writeFiles(writer: ProductWriter, random: Random, prefix: string, plans: readonly PlannedFile[]): ManifestFiles {
  const entries: TvfsFile[] = [];
  const expected: SampleFile[] = [];
  for (const plan of plans) {
    const file = writer.writeFile(plan);
    entries.push(tvfsFileOf(prefix ? plan.path.slice(prefix.length + 1) : plan.path, file, random));
    expected.push(expectedOf(plan.path, file));
  }
  return { entries, expected };
}

function subEntry(path: string, manifest: ManifestRef, content: Uint8Array): TvfsFile {
  return { path, spans: [{ ekey: fromHex(manifest.ekey), ckey: fromHex(manifest.ckey), size: content.length }] };
}

function listfileText(random: Random, listed: readonly { path: string; ckey: string }[]): string {
  const lines = listed.map(({ path, ckey }, i) => {
    const shown = i % 5 === 1 ? path.split('/').join(':') : path;
    const key = i % 7 === 3 ? ckey.toUpperCase() : ckey;
    const cased = i === 2 ? shown.toUpperCase() : shown;
    return i % 4 === 0 ? `${cased}|${key}|${random.below(2) ? 'enUS' : 'x'}` : `${cased}|${key}`;
  });
  // Lines that the reader skips: blank, a key one digit short, no "|".
  lines.splice(3, 0, '', 'war3.w3mod/short-key.txt|0123456789abcdef0123456789abcde', 'no separator here');
  return lines.map((l, i) => (i % 2 ? `${l}\r\n` : `${l}\n`)).join('');
}

function writeW3(dir: string, random: Random, decodedDir?: string): SampleBuild[] {
  const writer = new ProductWriter(dir, 'w3', 12, random, decodedDir);
  const tree = new TreeExpectation(Infinity);
  const rootPlans = [
    ...mediaFiles(),
    ...planFiles(random, 'war3.w3mod', 150, ['none', 'none', 'lost', 'loose', 'loose', 'loose'], { maxSize: 6000, encrypted: 3, twoSpan: 2 }),
  ];
  const root = writeFiles(writer, random, '', rootPlans);
  const localePath = '_locales/enus.w3mod';
  const locale = writeFiles(writer, random, localePath, planFiles(random, localePath, 40, ['loose', 'none'], { maxSize: 3000, encrypted: 1 }));
  const localeBytes = writeTvfs(locale.entries, { includeCkey: false });
  const localeManifest = writer.writeManifest(localeBytes);
  // Named by the build configuration but never read: the listfile loads.
  const unread = writeFiles(writer, random, 'unread', planFiles(random, 'unread', 5, [], { maxSize: 500 }));
  const unreadManifest = writer.writeManifest(writeTvfs(unread.entries, { includeCkey: true }));

  // Files that only the listfile names: most in archives, one loose, one that the encoding manifest lacks.
  const listedOnly = planFiles(random, 'war3.w3mod/_listed', 7, ['loose', 'none'], { maxSize: 2000 }).map((plan): SampleFile => {
    const file = writer.writeFile(plan);
    const ckey = hex(file.ckey);
    return {
      path: plan.path,
      size: 0,
      ekey: plan.placement === 'none' ? ckey.slice(0, 18) : hex(file.ekey).slice(0, 18),
      ckey,
      placement: plan.placement,
      encrypted: false,
      listfileOnly: true,
      decodedSize: file.decoded.length,
    };
  });
  const listed = [...root.expected, ...locale.expected, ...listedOnly];
  const indexPlan: PlannedFile = { path: 'index', content: Buffer.from(listfileText(random, listed), 'utf8'), style: 'zlib', placement: 'archive' };
  const index = writeFiles(writer, random, '', [indexPlan]);
  writer.store.closeArchive();

  const rootBytes = writeTvfs([...index.entries, ...root.entries, subEntry(localePath, localeManifest, localeBytes)], { includeCkey: true });
  const rootManifest = writer.writeManifest(rootBytes);
  tree.add([...index.expected, ...root.expected, ...locale.expected, ...listedOnly]);
  const parts: ProductParts = {
    root: rootManifest,
    vfs: [
      { n: 1, ref: rootManifest },
      { n: 2, ref: localeManifest },
      { n: 3, ref: unreadManifest },
    ],
    tree,
    subManifests: 1,
    furtherManifests: 0,
  };
  return writeBuilds(dir, writer, parts, { main: 3, alt: 1 });
}

const WOW_FOLDERS = ['interface', 'sound', 'world', 'character', 'creature', 'spells', 'textures', 'item', 'dungeons', 'environments', 'fonts', 'particles', 'shaders', 'tileset', 'xtextures', 'cameras', 'music', 'models', 'maps', 'misc'];

function writeWow(dir: string, random: Random, scale: Scale, decodedDir?: string): SampleBuild[] {
  const large = scale === 'large';
  const writer = new ProductWriter(dir, 'wow', large ? LARGE_FILES / LARGE_ARCHIVES : 25, random, decodedDir);
  const tree = new TreeExpectation(large ? 1000 : Infinity);
  const subs: TvfsFile[] = [];
  const vfs: ProductParts['vfs'] = [];
  for (let s = 0; s < SUB_MANIFESTS[scale]; s++) {
    const path = WOW_FOLDERS[s];
    const plans = large
      ? planFiles(random, path, LARGE_FILES / SUB_MANIFESTS.large, [], { maxSize: 96, looseShare: 0, styles: [...Array<PlannedFile['style']>(31).fill('plain'), 'zlib'] })
      : planFiles(random, path, 20 + random.below(15), s === 0 ? ['loose', 'none', 'lost'] : [], { maxSize: 4000, encrypted: s === 1 ? 1 : 0, empty: s === 2 });
    const result = writeFiles(writer, random, path, plans);
    const bytes = writeTvfs(result.entries, { includeCkey: false });
    const manifest = writer.writeManifest(bytes);
    subs.push(subEntry(path, manifest, bytes));
    vfs.push({ n: s + 2, ref: manifest });
    tree.add(result.expected);
  }
  const rootFiles = writeFiles(writer, random, '', planFiles(random, 'base', 8, ['loose', 'none', 'lost'], { maxSize: 3000, encrypted: 1, twoSpan: 1 }));
  tree.add(rootFiles.expected);
  // Further manifests, written to the configuration in descending order; the middle one is on no host.
  const first = SUB_MANIFESTS[scale] + 2;
  for (const [n, missing] of [[first + 8, false], [first + 1, true], [first, false]] as const) {
    const prefix = `vfs-${n}`;
    const result = writeFiles(writer, random, prefix, planFiles(random, prefix, 10, [], { maxSize: 2000 }));
    const manifest = writer.writeManifest(writeTvfs(result.entries, { includeCkey: true }), !missing);
    vfs.push({ n, ref: manifest });
    if (!missing) tree.add(result.expected);
  }
  writer.store.closeArchive();
  const rootManifest = writer.writeManifest(writeTvfs([...rootFiles.entries, ...subs], { includeCkey: true }));
  vfs.unshift({ n: 1, ref: rootManifest });
  const parts: ProductParts = { root: rootManifest, vfs, tree, subManifests: SUB_MANIFESTS[scale], furtherManifests: 2 };
  return writeBuilds(dir, writer, parts, { main: 2, alt: 3 });
}

const VERSION_COLUMNS = [
  { name: 'Region', type: 'STRING:0' },
  { name: 'BuildConfig', type: 'HEX:16' },
  { name: 'CDNConfig', type: 'HEX:16' },
  { name: 'KeyRing', type: 'HEX:16' },
  { name: 'BuildId', type: 'DEC:4' },
  { name: 'VersionsName', type: 'String:0' },
  { name: 'ProductConfig', type: 'HEX:16' },
];

const CDN_COLUMNS = [
  { name: 'Name', type: 'STRING:0' },
  { name: 'Path', type: 'STRING:0' },
  { name: 'Hosts', type: 'STRING:0' },
  { name: 'Servers', type: 'STRING:0' },
  { name: 'ConfigPath', type: 'STRING:0' },
];

/** The `cdns` table of a product; the server fills in the hosts when it starts. */
export function cdnsTable(product: SampleProduct, hosts: readonly string[]): string {
  const path = SAMPLE_PRODUCTS[product].cdnPath;
  const servers = hosts.map((h) => `http://${h}/?maxhosts=4`).join(' ');
  return writePsvTable(CDN_COLUMNS, REGIONS.map((r) => [r, path, hosts.join(' '), servers, 'tpr/configs/data']), 4242);
}

function writeBuilds(dir: string, writer: ProductWriter, parts: ProductParts, downloadVersions: { main: 1 | 2 | 3; alt: 1 | 2 | 3 }): SampleBuild[] {
  const { store, ledger, product } = writer;
  const listed = ledger.count;
  const encoding = writer.writeManifest(writeEncodingManifest(ledger.encoding()));
  const tags = [
    { name: 'Windows', type: 1, carries: () => true },
    { name: 'enUS', type: 3, carries: (i: number) => i % 2 === 0 },
  ];
  const cdnConfig = store.config(
    writeKeyValueConfig('CDN Configuration', [
      ['archives', store.archives.join(' ')],
      ['archives-index-size', store.archives.map(() => '0').join(' ')],
    ]),
  );
  const builds: SampleBuild[] = (['main', 'alt'] as const).map((build, b) => {
    const version = downloadVersions[build];
    const download = writer.writeManifest(
      writeDownloadManifest(version, listed, ledger.download(listed), tags, { checksums: version !== 1, flagBytes: version === 1 ? 0 : product === 'wow' ? 2 : 1 }),
    );
    const buildName = `${product.toUpperCase()}_sample_1.${b}.${4000 + b}`;
    const config: [string, string][] = [
      ['root', parts.root.ckey],
      ['download', download.pair],
      ['download-size', download.sizes],
      ['encoding', encoding.pair],
      ['encoding-size', encoding.sizes],
      ['build-name', buildName],
      ['build-uid', product],
      ['build-product', product === 'w3' ? 'W3' : 'WoW'],
      ['vfs-root', parts.root.pair],
      ['vfs-root-size', parts.root.sizes],
    ];
    for (const { n, ref } of parts.vfs) config.push([`vfs-${n}`, ref.pair], [`vfs-${n}-size`, ref.sizes]);
    return {
      product,
      build,
      buildName,
      buildConfig: store.config(writeKeyValueConfig('Build Configuration', config)),
      cdnConfig,
      downloadVersion: version,
      archives: store.archives.length,
      subManifests: parts.subManifests,
      furtherManifests: parts.furtherManifests,
      fileCount: parts.tree.count,
      totalSize: parts.tree.size,
      files: parts.tree.files,
    };
  });
  const rows = REGIONS.map((region, i) => {
    const build = builds.find((b) => b.build === buildOfRegion(region))!;
    return [region, build.buildConfig, build.cdnConfig, '', String(4000 + i), build.buildName, ''];
  });
  const folder = join(dir, 'patch', product);
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, 'versions'), writePsvTable(VERSION_COLUMNS, rows, 1000 + REGIONS.length));
  return builds;
}

// ---------------------------------------------------------------------------
// Generating, once per fingerprint

export interface Sample {
  dir: string;
  expected: SampleExpectation;
}

const STALE_MS = 30 * 60 * 1000;

/** A sample generated before, from its folder. */
export function loadSample(dir: string): Sample {
  return { dir, expected: JSON.parse(readFileSync(join(dir, 'expected.json'), 'utf8')) as SampleExpectation };
}

function fingerprint(scale: Scale, seed: number): string {
  const hash = createHash('sha256').update(`${scale}:${seed}\n`);
  const sources = [here, join(here, 'formats')];
  for (const folder of sources) {
    for (const name of readdirSync(folder).sort()) {
      if (name.endsWith('.ts')) hash.update(name).update(readFileSync(join(folder, name)));
    }
  }
  const walk = (folder: string) => {
    if (!existsSync(folder)) return;
    for (const name of readdirSync(folder).sort()) {
      const full = join(folder, name);
      const st = statSync(full);
      if (st.isDirectory()) walk(full);
      else hash.update(`${relative(MEDIA_DIR, full)}\n`).update(readFileSync(full));
    }
  };
  walk(MEDIA_DIR);
  return hash.digest('hex').slice(0, 12);
}

function generateInto(dir: string, scale: Scale, seed: number): SampleExpectation {
  const decodedDir = scale === 'small' ? join(dir, 'decoded') : undefined;
  if (decodedDir) mkdirSync(decodedDir, { recursive: true });
  const builds = [...writeW3(dir, new Random(seed), decodedDir), ...writeWow(dir, new Random(seed + 1), scale, decodedDir)];
  return { scale, seed, builds };
}

/**
 * The sample for a scale and seed: generated under OUT_DIR on first use and
 * reused while neither the generator nor the media change. Safe when several
 * processes ask at once: each writes a folder of its own and the first rename wins.
 */
export function ensureSample(scale: Scale = 'small', seed = 1): Sample {
  const name = `${scale}-${seed}-${fingerprint(scale, seed)}`;
  const dir = join(OUT_DIR, name);
  const expectedPath = join(dir, 'expected.json');
  if (!existsSync(expectedPath)) {
    mkdirSync(OUT_DIR, { recursive: true });
    const tmp = join(OUT_DIR, `.tmp-${process.pid}-${Date.now()}-${Math.random().toString(16).slice(2)}`);
    const expected = generateInto(tmp, scale, seed);
    writeFileSync(join(tmp, 'expected.json'), JSON.stringify(expected));
    try {
      renameSync(tmp, dir);
    } catch {
      rmSync(tmp, { recursive: true, force: true });
    }
    // Older samples of the same scale and seed go once nothing is likely to still serve them.
    for (const old of readdirSync(OUT_DIR)) {
      const path = join(OUT_DIR, old);
      if (old.startsWith(`${scale}-${seed}-`) && old !== name && Date.now() - statSync(path).mtimeMs > STALE_MS) rmSync(path, { recursive: true, force: true });
    }
  }
  return loadSample(dir);
}
