// The storage session: one object per connection that learns a build and fetches its files.
import { fetchFirst, fetchRange, fetchUrl, fetchUrls, firstSuccess, sendInParts } from '../host/bridge.ts';
import type { FileLocation } from '../host/hostCalls.ts';
import { hexToBytes, keyPrefix, utf8Decode } from '../bytes/bytes.ts';
import { decodeBlte, findBlteMagic } from '../formats/blte.ts';
import { cdnIndexMembers, cdnRecordsHeld, forEachCdnRecord, readCdnFooter } from '../formats/archiveIndex.ts';
import { ArchiveIndexMap, type ArchiveEntry, type PrefixLookup } from '../tree/archiveIndexMap.ts';
import { readKeyManifest } from './manifestReader.ts';
import { buildListfileTree, findIndexFile, parseIndexListfile } from '../tree/listfile.ts';
import { parseKeyValueConfig, parsePsvTable, type Config, type TableRow } from '../formats/textConfig.ts';
import { readManifestTree } from './manifestTree.ts';
import { findByEKey, type FileEntry } from '../tree/fileTable.ts';
import type { FolderNode } from '../tree/folderNode.ts';
import { makeFolder, mergeTree } from '../tree/tree.ts';
import { TvfsParser, type TvfsEntry } from '../formats/tvfs.ts';

export interface ProgressRecord {
  stage: string;
  /** Done divided by total, on the counted stages only. */
  progress?: number;
}

export interface VfsEntryInfo {
  index: number;
}

export type CdnKind = 'config' | 'data';

/** One archive's index as it came: its bytes, or the failure of its fetch. */
type IndexAnswer = { ordinal: number; data: Uint8Array } | { ordinal: number; data: null; failure: unknown };

/** Where resolving a file writes its diagnostic lines. */
export type ResolveLog = Pick<Console, 'warn' | 'error'>;

const SUB_MANIFEST_BATCH = 6;
const ARCHIVE_INDEX_BATCH = 12;
// First tries per bridge request: the web view holds what a request has received while the
// page files the indexes, so that one request for all of them grew it by megabytes at its peak.
const ARCHIVE_INDEX_PART = 128;
const VFS_KEY = /^vfs-(\d+)$/;

/** The cell of `name`, or of its lower-case spelling when the table has no such column. */
function cell(row: TableRow, name: string): string {
  return row.get(name) ?? row.get(name.toLowerCase()) ?? '';
}

/** The second blank-separated piece of a configuration value, or '' when there is none. */
function secondPiece(value: string | undefined): string {
  return value?.split(' ')[1] ?? '';
}

/** The same promise, marked as handled: its failure surfaces only where it is awaited. */
function settledLater<T>(pending: Promise<T>): Promise<T> {
  pending.catch(() => {});
  return pending;
}

/** Stages of work that runs ahead of its turn, held until `release` and then passed on in order. */
class HeldStages {
  private held: ProgressRecord[] | null = [];

  constructor(private readonly onProgress: (record: ProgressRecord) => void) {}

  report(record: ProgressRecord): void {
    if (this.held === null) this.onProgress(record);
    else this.held.push(record);
  }

  release(): void {
    const held = this.held ?? [];
    this.held = null;
    for (const record of held) this.onProgress(record);
  }
}

export class CdnStorage {
  onProgress: (record: ProgressRecord) => void;
  cdnHosts: string[] = [];
  cdnPath = '';
  buildCfg: Config = new Map();
  cdnCfg: Config = new Map();
  vfsEntries = new Map<string, VfsEntryInfo>();
  vfsEKeys = new Set<string>();
  rootTree: FolderNode = makeFolder('');
  buildName = '';
  encodingMap: ReadonlyMap<string, string> = new Map();
  downloadEKeyMap: ReadonlyMap<string, string> | null = null;
  archiveIndex: ArchiveIndexMap | null = null;
  fullKeyMap: PrefixLookup<string> | null = null;
  archiveIndexLoadPromise: Promise<void> | null = null;
  indexLogCount = 0;

  // Started by the connect ahead of its step, so that the download overlaps the steps before it.
  private pendingDownloadManifest: Promise<ReadonlyMap<string, string>> | null = null;

  // The archive list is derived from the CDN configuration; kept while that value stays the same.
  private archiveListSource: string | null = null;
  private archiveListCache: string[] = [];
  // Locations share one URL list per object key (archive or loose), made once while the hosts
  // and path stay the same: a folder download resolves hundreds of thousands of files.
  private urlLists = new Map<string, readonly string[]>();
  private urlListHosts: readonly string[] | null = null;
  private urlListPath = '';

  constructor(onProgress: (record: ProgressRecord) => void) {
    this.onProgress = onProgress;
  }

  private report(stage: string, progress?: number): void {
    this.onProgress(progress === undefined ? { stage } : { stage, progress });
  }

  /** The URL of a CDN object on every host, in host order. */
  dataUrls(kind: CdnKind, key: string): string[] {
    const path = `/${this.cdnPath}/${kind}/${key.slice(0, 2)}/${key.slice(2, 4)}/${key}`;
    return this.cdnHosts.map((host) => `http://${host}${path}`);
  }

  /** `dataUrls('data', key)`, the same list for every call while the hosts and path stay. */
  private sharedDataUrls(key: string): readonly string[] {
    if (this.urlListHosts !== this.cdnHosts || this.urlListPath !== this.cdnPath) {
      this.urlLists.clear();
      this.urlListHosts = this.cdnHosts;
      this.urlListPath = this.cdnPath;
    }
    let urls = this.urlLists.get(key);
    if (urls === undefined) {
      urls = this.dataUrls('data', key);
      this.urlLists.set(key, urls);
    }
    return urls;
  }

  /** A whole loose object by EKey from the first host that answers, decoded. */
  async downloadBLTE(ekey: string): Promise<Uint8Array> {
    return decodeBlte(await this.fetchData(ekey));
  }

  /** A whole loose object by EKey from the first host that answers, as it came. */
  private fetchData(ekey: string): Promise<Uint8Array> {
    return fetchFirst(this.dataUrls('data', ekey));
  }

  /** The full EKey of a VFS manifest from a prefix (or a whole key of 32 digits or more). */
  findFullEKey(key: string): string | null {
    for (const full of this.vfsEntries.keys()) {
      if (full.startsWith(key) || key.startsWith(keyPrefix(full))) return full;
    }
    return key.length >= 32 ? key : null;
  }

  // ---- connecting ----

  async connect(product: string, host: string, region: string, locale?: string): Promise<FolderNode> {
    const wantedRegion = region.toLowerCase();

    this.report('Fetching versions...');
    const versions = parsePsvTable(utf8Decode(await fetchUrl(`${host}/${product}/versions`)));
    const version = this.chooseVersion(versions, wantedRegion, locale?.toLowerCase() ?? '');

    const cdns = parsePsvTable(utf8Decode(await fetchUrl(`${host}/${product}/cdns`)));
    if (cdns.length === 0) throw new Error('No CDN info found');
    const cdn = cdns.find((row) => cell(row, 'Name').toLowerCase() === wantedRegion) ?? cdns[0];
    this.cdnHosts = cell(cdn, 'Hosts')
      .split(' ')
      .filter((h) => h !== '');
    this.cdnPath = cell(cdn, 'Path');
    if (this.cdnHosts.length === 0) throw new Error(`CDN entry "${cell(cdn, 'Name')}" names no host`);

    this.report('Fetching build config...');
    this.buildCfg = parseKeyValueConfig(await this.fetchBuildConfig(this.requireKey(version, 'BuildConfig')));
    const cdnConfigKey = this.requireKey(version, 'CDNConfig');
    this.cdnCfg = parseKeyValueConfig(utf8Decode(await fetchFirst(this.dataUrls('config', cdnConfigKey))));
    this.buildName = this.buildCfg.get('build-name') || 'unknown';
    this.collectVfsEntries();

    // The download manifest travels, and the encoding manifest is parsed in a worker, while this
    // thread builds the tree from the root and its sub-manifests. The tree's stages wait until the
    // encoding step has reported its own, and its failure is met at its own step: the stages keep
    // their order.
    const rootValue = this.buildCfg.get('vfs-root') || this.buildCfg.get('vfs-1');
    const rootEKey = secondPiece(rootValue);
    const treeStages = new HeldStages((record) => this.onProgress(record));
    const treeBuilt = settledLater(this.loadVfsTree(rootValue, rootEKey, treeStages));
    this.pendingDownloadManifest = this.readDownloadManifest();
    const encodingLoaded = this.loadEncodingManifest();

    await encodingLoaded;
    this.report(`Downloading VFS root (${this.vfsEntries.size} entries)...`);
    treeStages.release();
    const subManifests = await treeBuilt;
    await this.loadDownloadManifest();
    const listfileLoaded = await this.loadListfile();
    if (!listfileLoaded) await this.loadFurtherManifests(rootEKey, subManifests);

    this.report('Ready');
    return this.rootTree;
  }

  private chooseVersion(rows: TableRow[], region: string, locale: string): TableRow {
    if (rows.length === 0) throw new Error('No version info found');
    const inRegion = rows.filter((row) => cell(row, 'Region').toLowerCase() === region);
    if (inRegion.length === 0) return rows[0];
    if (locale !== '') {
      const localized = inRegion.find((row) => cell(row, 'Locale').toLowerCase() === locale);
      if (localized !== undefined) return localized;
    }
    return inRegion[0];
  }

  private requireKey(version: TableRow, column: string): string {
    const key = cell(version, column);
    if (key === '') throw new Error(`Version info has no ${column}`);
    return key;
  }

  /** The build configuration from the first host that answers. */
  private async fetchBuildConfig(key: string): Promise<string> {
    const urls = this.dataUrls('config', key);
    try {
      return utf8Decode(await fetchFirst(urls));
    } catch {
      throw new Error(`Build config unavailable from all ${urls.length} CDN host(s)`);
    }
  }

  /** Every "vfs-N" key of the build configuration, in order of first appearance. */
  private collectVfsEntries(): void {
    this.vfsEntries = new Map();
    this.vfsEKeys = new Set();
    for (const [key, value] of this.buildCfg) {
      const match = VFS_KEY.exec(key);
      if (match === null) continue;
      const pieces = value.split(' ');
      if (pieces.length < 2) continue;
      const ekey = pieces[1];
      this.vfsEntries.set(ekey, { index: Number.parseInt(match[1], 10) });
      this.vfsEKeys.add(keyPrefix(ekey));
    }
  }

  /** A manifest's container by its full EKey, from the first host that answers. */
  private fetchManifest(key: string | null): Promise<Uint8Array> {
    if (key === null) return Promise.reject(new Error('No full EKey for the manifest'));
    return this.fetchData(key);
  }

  /** Decodes one manifest and merges its plain entries into the tree, their paths under `mount`. */
  private mergeManifest(container: Uint8Array, mount: string): void {
    mergeTree(this.rootTree, readManifestTree(new TvfsParser(decodeBlte(container), this.vfsEKeys), mount).tree, true);
  }

  /** The root manifest's tree and its sub-manifests' merged into it; the root's sub-manifest entries. */
  private async loadVfsTree(rootValue: string | undefined, rootEKey: string, stages: HeldStages): Promise<TvfsEntry[]> {
    if (!rootValue) throw new Error('No VFS root in build config');
    if (rootEKey === '') throw new Error('The VFS root of the build config names no EKey');
    const root = readManifestTree(new TvfsParser(await this.downloadBLTE(rootEKey), this.vfsEKeys), '');
    this.rootTree = root.tree;
    await this.loadSubManifests(root.subManifests, stages);
    return root.subManifests;
  }

  /**
   * The root's sub-manifests, a group at a time, each merged as soon as it arrives, one at a time.
   * A group's downloads start together once every download of the group before has arrived, so
   * that they travel while that group still merges: never more than one group in flight.
   */
  private loadSubManifests(subManifests: TvfsEntry[], stages: HeldStages): Promise<void> {
    const total = subManifests.length;
    let done = 0;
    return new Promise((resolve, reject) => {
      const mergeOne = (sub: TvfsEntry, container: Uint8Array | null): void => {
        try {
          if (container !== null) this.mergeManifest(container, sub.path);
        } catch {
          // a sub-manifest that cannot be read is left out
        }
        done++;
        stages.report({ stage: `Loading sub-directories... ${done}/${total}`, progress: done / total });
        if (done === total) resolve();
      };
      const startGroup = (start: number): void => {
        const group = subManifests.slice(start, start + SUB_MANIFEST_BATCH);
        let travelling = group.length;
        for (const sub of group) {
          this.fetchManifest(this.findFullEKey(sub.subEKey))
            .catch(() => null)
            .then((container) => {
              if (--travelling === 0 && start + SUB_MANIFEST_BATCH < total) startGroup(start + SUB_MANIFEST_BATCH);
              mergeOne(sub, container);
            })
            .catch(reject);
        }
      };
      if (total === 0) resolve();
      else startGroup(0);
    });
  }

  /** The root listfile, when the tree's root holds one; true when it added its entries. */
  private async loadListfile(): Promise<boolean> {
    const indexFile = findIndexFile(this.rootTree);
    if (indexFile === null) return false;
    this.report('Loading file list (index)...');
    try {
      const entries = parseIndexListfile(utf8Decode(await this.downloadFile(indexFile)));
      if (entries.length === 0) return false;
      mergeTree(this.rootTree, buildListfileTree(entries, this.encodingMap), true);
      return true;
    } catch (error) {
      console.warn('[INDEX] Failed to load or parse index listfile:', error);
      return false;
    }
  }

  /** The build configuration's other VFS manifests, by number, one after another, each under "vfs-N". */
  private async loadFurtherManifests(rootEKey: string, subManifests: TvfsEntry[]): Promise<void> {
    const skipped = new Set([keyPrefix(rootEKey), ...subManifests.map((sub) => keyPrefix(sub.subEKey))]);
    const further = [...this.vfsEntries].filter(([key]) => !skipped.has(keyPrefix(key))).sort((a, b) => a[1].index - b[1].index);
    let done = 0;
    for (const [key, { index }] of further) {
      try {
        this.mergeManifest(await this.fetchManifest(this.findFullEKey(keyPrefix(key))), `vfs-${index}`);
      } catch {
        // a manifest that cannot be read is left out
      }
      done++;
      this.report(`Loading VFS from config... ${done}/${further.length}`, done / further.length);
    }
  }

  // ---- manifests ----

  async loadEncodingManifest(): Promise<void> {
    const value = this.buildCfg.get('encoding');
    if (!value) return;
    const pieces = value.split(' ');
    const key = pieces.length >= 2 ? pieces[1] : pieces[0];
    if (key === '') return;
    this.report('Loading encoding manifest...');
    try {
      const map = await readKeyManifest('encoding', this.fetchData(key), ({ length, head }) => {
        const magic = String.fromCharCode(...head.slice(0, 2));
        console.info(`[ENCODING] raw data size: ${length} magic: ${magic} version: ${head[2]}`);
      });
      this.encodingMap = map;
      console.info(`[ENCODING] loaded ${map.size} CKey→EKey entries`);
      this.report(`Encoding manifest: ${map.size} CKey→EKey entries`);
    } catch (error) {
      console.error('[ENCODING] Failed to load:', error);
    }
  }

  /** The download manifest's map, fetched and parsed from now on; null when the build names none. */
  private readDownloadManifest(): Promise<ReadonlyMap<string, string>> | null {
    const key = secondPiece(this.buildCfg.get('download'));
    if (key === '') return null;
    return settledLater(readKeyManifest('download', this.fetchData(key)));
  }

  async loadDownloadManifest(): Promise<void> {
    const pending = this.pendingDownloadManifest ?? this.readDownloadManifest();
    this.pendingDownloadManifest = null;
    if (pending === null) return;
    this.report('Loading download manifest...');
    let map: ReadonlyMap<string, string>;
    try {
      map = await pending;
    } catch {
      return;
    }
    this.downloadEKeyMap = map;
    this.report(`Download manifest: ${map.size} entries`);
  }

  // ---- archive indexes ----

  /** The archive keys of the CDN configuration, empty pieces dropped; ordinals count from 0. */
  private archiveList(): string[] {
    const value = this.cdnCfg.get('archives') ?? '';
    if (value !== this.archiveListSource) {
      this.archiveListSource = value;
      this.archiveListCache = value.split(' ').filter((key) => key !== '');
    }
    return this.archiveListCache;
  }

  /** Loads the archive indexes once per session; callers during the load wait for that same load. */
  async ensureArchiveIndex(): Promise<void> {
    if (this.archiveIndexLoadPromise !== null) {
      await this.archiveIndexLoadPromise;
      return;
    }
    if (this.archiveIndex !== null) return;
    const load = this.loadArchiveIndex();
    this.archiveIndexLoadPromise = load;
    try {
      await load;
    } finally {
      this.archiveIndexLoadPromise = null;
    }
  }

  async loadArchiveIndex(): Promise<void> {
    const archiveIndex = new ArchiveIndexMap(ARCHIVE_INDEX_BATCH);
    const fullKeyMap = archiveIndex.wholeKeys;
    this.archiveIndex = archiveIndex;
    this.fullKeyMap = fullKeyMap;
    const archives = this.archiveList();
    if (archives.length === 0) return;

    const total = archives.length;
    this.report(`Loading archive indexes (${total})...`);
    let done = 0;
    const fileAnswer = (answer: IndexAnswer): void => {
      try {
        if (answer.data === null) throw answer.failure;
        this.fileArchiveMembers(archiveIndex, answer.data, answer.ordinal);
      } catch (error) {
        console.warn(`[INDEX] Archive #${answer.ordinal} failed:`, error);
      }
      done++;
      this.report(`Loading archive indexes... ${done}/${total}`, done / total);
    };
    await this.fetchArchiveIndexes(archives, fileAnswer);
    archiveIndex.trim();
    console.info(`[INDEX] Total archive index entries: ${archiveIndex.size} fullKeyMap: ${fullKeyMap.size}`);
    this.report('Ready');
  }

  /**
   * Fetches every index, each answer (bytes, or the failure of its last host) going to
   * `onAnswer` as it comes. The first hosts are asked in consecutive bridge requests of one
   * group, 12 at a time on the host, a new one as soon as one answers: a batch no longer waits
   * for its slowest index, and the map keeps the batches' order itself (see `ArchiveIndexMap`).
   * An index whose first host failed tries its other hosts one by one afterwards, again 12
   * indexes at a time.
   */
  private async fetchArchiveIndexes(archives: readonly string[], onAnswer: (answer: IndexAnswer) => void): Promise<void> {
    const urlLists = archives.map((key) => this.dataUrls('data', key).map((url) => `${url}.index`));
    const asked = urlLists.flatMap((urls, ordinal) => (urls.length > 0 ? [ordinal] : []));
    const retried: number[] = [];
    // No array keeps the first tries: a settled one holds its index's bytes, which would then
    // stay in memory until the last index is filed.
    const firstTries = sendInParts(Math.ceil(asked.length / ARCHIVE_INDEX_PART), 'indexes', (part) => {
      const start = part.part * ARCHIVE_INDEX_PART;
      const ordinals = asked.slice(start, start + ARCHIVE_INDEX_PART);
      const answers = fetchUrls(
        ordinals.map((ordinal) => urlLists[ordinal][0]),
        ARCHIVE_INDEX_BATCH,
        part,
      );
      return Promise.all(
        answers.map(async (firstTry, i) => {
          const ordinal = ordinals[i];
          try {
            onAnswer({ ordinal, data: await firstTry });
          } catch (failure) {
            if (urlLists[ordinal].length > 1) retried.push(ordinal);
            else onAnswer({ ordinal, data: null, failure: failure instanceof Error ? failure : new Error(String(failure)) });
          }
        }),
      );
    });
    for (const ordinal of urlLists.keys())
      if (urlLists[ordinal].length === 0) onAnswer({ ordinal, data: null, failure: new Error('No URLs to try') });
    await firstTries;
    retried.sort((x, y) => x - y);
    for (let start = 0; start < retried.length; start += ARCHIVE_INDEX_BATCH) {
      await Promise.all(
        retried.slice(start, start + ARCHIVE_INDEX_BATCH).map(async (ordinal) => {
          try {
            onAnswer({ ordinal, data: await firstSuccess(urlLists[ordinal].slice(1), fetchUrl) });
          } catch (failure) {
            onAnswer({ ordinal, data: null, failure });
          }
        }),
      );
    }
  }

  /**
   * Files every member of one archive's index under its prefix, in the reader's order,
   * all of them or (when the index breaks) none.
   */
  private fileArchiveMembers(archiveIndex: ArchiveIndexMap, data: Uint8Array, ordinal: number): void {
    const footer = readCdnFooter(data, ordinal, this);
    if (footer === null) return;
    if (archiveIndex.size === 0) archiveIndex.reserve(footer.ekeySize, cdnRecordsHeld(data, footer) * this.archiveList().length);
    let prefixAgain = false;
    forEachCdnRecord(data, footer, (keyStart, size, offset) => {
      if (archiveIndex.setMember(data, keyStart, footer.ekeySize, ordinal, offset, size)) prefixAgain = true;
    });
    if (!prefixAgain) return;
    // A prefix twice in one index: the reader's map order (first record of each key, holding
    // its last record's numbers) decides which member the prefix keeps, so file them in that order.
    for (const [key, member] of cdnIndexMembers(data, footer)) {
      archiveIndex.setMember(hexToBytes(key), 0, footer.ekeySize, ordinal, member.offset, member.size);
    }
  }

  // ---- locations and fetching ----

  resolveInArchive(prefix: string): FileLocation | null {
    return this.archiveLocation(this.archiveIndex?.get(prefix));
  }

  private archiveLocation(entry: ArchiveEntry | undefined): FileLocation | null {
    if (entry === undefined) return null;
    const archive = this.archiveList()[entry.archiveIndex];
    if (archive === undefined) return null;
    return { urls: this.sharedDataUrls(archive), offset: entry.offset, size: entry.size };
  }

  /** An archive range or a loose object for the file, or null; callers await `ensureArchiveIndex` first. */
  resolveFileLocation(file: FileEntry, log: ResolveLog = console): FileLocation | null {
    // Most files are archive members, found from their key's bytes. Key texts of packed files
    // are made at each read: read each once.
    const direct = this.archiveLocation(this.archiveIndex === null ? undefined : findByEKey(file, this.archiveIndex));
    if (direct !== null) return direct;
    const ekeyHex = file.ekeyHex;
    const ckeyHex = file.ckeyHex;
    const e = keyPrefix(ekeyHex);

    const encodingResult = this.encodingMap.get(e);
    if (encodingResult !== undefined) {
      const viaEncoding = this.resolveInArchive(encodingResult);
      if (viaEncoding !== null) return viaEncoding;
    }

    if (ckeyHex !== '' && ckeyHex !== ekeyHex) {
      const c = keyPrefix(ckeyHex);
      const ekeyOfContent = this.encodingMap.get(c);
      const viaContent = (ekeyOfContent !== undefined ? this.resolveInArchive(ekeyOfContent) : null) ?? this.resolveInArchive(c);
      if (viaContent !== null) return viaContent;
    }

    const details =
      `ekey=${e} ckeyHex=${ckeyHex} encodingMap.has(ekey)=${encodingResult !== undefined} ` + `encodingResult=${encodingResult ?? 'none'}`;
    const full = this.fullKeyMap?.get(e) ?? this.downloadEKeyMap?.get(e);
    if (full !== undefined) {
      const inDownload = this.downloadEKeyMap?.has(e) ?? false;
      log.warn(`[RESOLVE] "${file.name}" NOT in archive. ${details} dlMap.has=${inDownload} → loose file ${full}`);
      return { urls: this.sharedDataUrls(full), offset: 0, size: 0 };
    }
    log.error(`[RESOLVE] "${file.name}" COMPLETELY UNRESOLVED. ${details}`);
    return null;
  }

  /** The decoded bytes of the first URL whose answer both arrives and decodes. */
  private async firstDecoded(urls: readonly string[], fetchDecoded: (url: string) => Promise<Uint8Array>): Promise<Uint8Array> {
    try {
      return await firstSuccess(urls, fetchDecoded);
    } catch {
      throw new Error('CDN_BLOCKED');
    }
  }

  async tryFetchArchive(location: FileLocation): Promise<Uint8Array> {
    return this.firstDecoded(location.urls, async (url) => {
      const bytes = await fetchRange(url, location.offset, location.size);
      const start = findBlteMagic(bytes);
      return decodeBlte(start === 0 ? bytes : bytes.subarray(start));
    });
  }

  async tryFetchLoose(location: FileLocation): Promise<Uint8Array> {
    return this.firstDecoded(location.urls, async (url) => decodeBlte(await fetchUrl(url)));
  }

  /** The file's decoded bytes, from its archive range or loose object, trying the hosts in order. */
  async downloadFile(file: FileEntry): Promise<Uint8Array> {
    await this.ensureArchiveIndex();
    const location = this.resolveFileLocation(file);
    if (location === null) throw new Error(`Cannot resolve location for "${file.name}" (ekey ${file.ekeyHex})`);
    try {
      return location.size > 0 ? await this.tryFetchArchive(location) : await this.tryFetchLoose(location);
    } catch {
      throw new Error(`File "${file.name}" not available for download. CDN blocked access on all hosts (ekey ${file.ekeyHex}).`);
    }
  }
}
