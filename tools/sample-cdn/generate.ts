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
// - `wow`: no listfile; a root with a few files (one of them the media's model, at WOW_MODEL,
//   whose textures the tree lacks) and SUB_MANIFESTS sub-manifests
//   (CKeys left out), then further `vfs-N` manifests read one by one into `vfs-N/`,
//   one of which is missing from every host.
// - Placement of a file's encoded object: in an archive (most), loose, in no place
//   at all (the listing names it, nothing resolves it), or "lost" (the download
//   manifest names it, no host has it). A few files are encrypted: a chunk table of
//   'N', 'E' and 'Z' chunks, so that they decode shorter than their size. Two files
//   have two spans: the tree shows both spans' size, the bytes are the first span's.
// - Two builds per product: "main" (regions us, kr, cn) and "alt" (eu), which differ
//   in name and in the download manifest's version: w3 3 and 1, wow 2 and 3.
// - Scales: `small` (hundreds of files) for tests; `large` puts LARGE_FILES files (or
//   as many as asked, a multiple of 20) in 20 sub-manifests of `wow`, 500 to an archive.
//   A large sample may also get one big folder, BIG_FOLDER, in a sub-manifest of its own:
//   as many files as asked below that one folder, a tenth of them loose (the download
//   manifest finds those), so that a folder download of a big build's folder is seen.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fromHex, hex } from './formats/bytes.ts';
import { writeDownloadManifest } from './formats/download.ts';
import { writeEncodingManifest } from './formats/encoding.ts';
import { writeKeyValueConfig, writePsvTable } from './formats/tables.ts';
import { writeTvfs, type TvfsFile } from './formats/tvfs.ts';
import { TreeExpectation, type SampleBuild, type SampleExpectation, type SampleFile, type Scale } from './expectation.ts';
import { MEDIA_DIR, mediaFiles, planFiles, type PlannedFile } from './files.ts';
import { buildOfRegion, REGIONS, SAMPLE_PRODUCTS, type SampleProduct } from './layout.ts';
import { expectedOf, ProductWriter, tvfsFileOf } from './product-writer.ts';
import { Random } from './random.ts';

export const SUB_MANIFESTS = { small: 7, large: 20 } as const;
export const LARGE_FILES = 1_000_000;
export const BIG_FOLDER = 'cinematics';
/** Where the `wow` tree holds a model whose textures it lacks. */
export const WOW_MODEL = 'base/Totem.mdx';
const LARGE_ARCHIVES = 2_000;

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
    ...planFiles(random, 'war3.w3mod', 150, ['none', 'none', 'lost', 'loose', 'loose', 'loose'], {
      maxSize: 6000,
      encrypted: 3,
      twoSpan: 2,
    }),
  ];
  const root = writeFiles(writer, random, '', rootPlans);
  const localePath = '_locales/enus.w3mod';
  const locale = writeFiles(
    writer,
    random,
    localePath,
    planFiles(random, localePath, 40, ['loose', 'none'], { maxSize: 3000, encrypted: 1 }),
  );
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
  const indexPlan: PlannedFile = {
    path: 'index',
    content: Buffer.from(listfileText(random, listed), 'utf8'),
    style: 'zlib',
    placement: 'archive',
  };
  const index = writeFiles(writer, random, '', [indexPlan]);
  writer.store.closeArchive();

  const rootBytes = writeTvfs([...index.entries, ...root.entries, subEntry(localePath, localeManifest, localeBytes)], {
    includeCkey: true,
  });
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

const WOW_FOLDERS = [
  'interface',
  'sound',
  'world',
  'character',
  'creature',
  'spells',
  'textures',
  'item',
  'dungeons',
  'environments',
  'fonts',
  'particles',
  'shaders',
  'tileset',
  'xtextures',
  'cameras',
  'music',
  'models',
  'maps',
  'misc',
];

const LARGE_STYLES: readonly PlannedFile['style'][] = [...Array<PlannedFile['style']>(31).fill('plain'), 'zlib'];

function writeWow(dir: string, random: Random, scale: Scale, largeFiles: number, bigFolder: number, decodedDir?: string): SampleBuild[] {
  const large = scale === 'large';
  const writer = new ProductWriter(dir, 'wow', large ? LARGE_FILES / LARGE_ARCHIVES : 25, random, decodedDir);
  const tree = new TreeExpectation(large ? 1000 : Infinity);
  const subs: TvfsFile[] = [];
  const vfs: ProductParts['vfs'] = [];
  for (let s = 0; s < SUB_MANIFESTS[scale]; s++) {
    const path = WOW_FOLDERS[s];
    const plans = large
      ? planFiles(random, path, largeFiles / SUB_MANIFESTS.large, [], { maxSize: 96, looseShare: 0, styles: LARGE_STYLES })
      : planFiles(random, path, 20 + random.below(15), s === 0 ? ['loose', 'none', 'lost'] : [], {
          maxSize: 4000,
          encrypted: s === 1 ? 1 : 0,
          empty: s === 2,
        });
    const result = writeFiles(writer, random, path, plans);
    const bytes = writeTvfs(result.entries, { includeCkey: false });
    const manifest = writer.writeManifest(bytes);
    subs.push(subEntry(path, manifest, bytes));
    vfs.push({ n: s + 2, ref: manifest });
    tree.add(result.expected);
  }
  const big = large && bigFolder > 0;
  if (big) {
    const result = writeFiles(
      writer,
      random,
      BIG_FOLDER,
      planFiles(random, BIG_FOLDER, bigFolder, [], { maxSize: 96, looseShare: 0.1, styles: LARGE_STYLES }),
    );
    const bytes = writeTvfs(result.entries, { includeCkey: false });
    const manifest = writer.writeManifest(bytes);
    subs.push(subEntry(BIG_FOLDER, manifest, bytes));
    vfs.push({ n: SUB_MANIFESTS.large + 2, ref: manifest });
    tree.add(result.expected);
  }
  const rootFiles = writeFiles(writer, random, '', [
    ...planFiles(random, 'base', 8, ['loose', 'none', 'lost'], { maxSize: 3000, encrypted: 1, twoSpan: 1 }),
    modelWithoutTextures(),
  ]);
  tree.add(rootFiles.expected);
  // Further manifests, written to the configuration in descending order; the middle one is on no host.
  const first = SUB_MANIFESTS[scale] + (big ? 3 : 2);
  for (const [n, missing] of [
    [first + 8, false],
    [first + 1, true],
    [first, false],
  ] as const) {
    const prefix = `vfs-${n}`;
    const result = writeFiles(writer, random, prefix, planFiles(random, prefix, 10, [], { maxSize: 2000 }));
    const manifest = writer.writeManifest(writeTvfs(result.entries, { includeCkey: true }), !missing);
    vfs.push({ n, ref: manifest });
    if (!missing) tree.add(result.expected);
  }
  writer.store.closeArchive();
  const rootManifest = writer.writeManifest(writeTvfs([...rootFiles.entries, ...subs], { includeCkey: true }));
  vfs.unshift({ n: 1, ref: rootManifest });
  const parts: ProductParts = { root: rootManifest, vfs, tree, subManifests: subs.length, furtherManifests: 2 };
  return writeBuilds(dir, writer, parts, { main: 2, alt: 3 });
}

/** The sample model, none of whose textures the `wow` tree holds: every lookup of them misses. */
function modelWithoutTextures(): PlannedFile {
  const content = new Uint8Array(readFileSync(join(MEDIA_DIR, 'Models/Totem.mdx')));
  return { path: WOW_MODEL, content, style: 'zlib', placement: 'archive' };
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
  return writePsvTable(
    CDN_COLUMNS,
    REGIONS.map((r) => [r, path, hosts.join(' '), servers, 'tpr/configs/data']),
    4242,
  );
}

function writeBuilds(
  dir: string,
  writer: ProductWriter,
  parts: ProductParts,
  downloadVersions: { main: 1 | 2 | 3; alt: 1 | 2 | 3 },
): SampleBuild[] {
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
      writeDownloadManifest(version, listed, ledger.download(listed), tags, {
        checksums: version !== 1,
        flagBytes: version === 1 ? 0 : product === 'wow' ? 2 : 1,
      }),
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

/**
 * Writes a whole sample into `dir`; a small one also gets each file's decoded bytes under decoded/<ckey>.
 * `bigFolder` files (large scale only) go below BIG_FOLDER.
 */
export function generateSample(dir: string, scale: Scale, seed: number, largeFiles = LARGE_FILES, bigFolder = 0): SampleExpectation {
  const decodedDir = scale === 'small' ? join(dir, 'decoded') : undefined;
  if (decodedDir) mkdirSync(decodedDir, { recursive: true });
  const builds = [
    ...writeW3(dir, new Random(seed), decodedDir),
    ...writeWow(dir, new Random(seed + 1), scale, largeFiles, bigFolder, decodedDir),
  ];
  return { scale, seed, builds };
}
