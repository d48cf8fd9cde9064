// The folder tree of a build: its records, how it is built from path lists and how trees merge.
import { hexToBytes, utf8DecodeAt } from '../bytes/bytes.ts';
import { FileTable, type FileEntry, type FileStore } from './fileTable.ts';
import { FolderMap } from './folderMap.ts';
import type { FolderNode } from './folderNode.ts';
import { dropNameIndex } from './nameIndex.ts';
import type { FragmentKind, WalkedFile, WalkLevel } from '../formats/tvfs.ts';

/** One file for `buildTree`; other fields of the record are ignored. */
export interface TreeInput {
  path: string;
  size: number;
  ekeyHex: string;
  ckeyHex: string;
  /** The path's last name as its reader decoded it, when known: kept instead of a slice of the path. */
  leafName?: string;
}

// Keys whose bytes are not what their hex spells (a listfile entry without a full EKey prefix).
const ekeyOverrides = new WeakMap<FileEntry, Uint8Array>();

/**
 * A tree file. The EKey bytes are spelt out from `ekeyHex` when asked for, so a
 * tree of a million files does not hold a million small byte arrays.
 */
class TreeFile implements FileEntry {
  constructor(
    readonly name: string,
    readonly size: number,
    readonly ekeyHex: string,
    readonly ckeyHex: string,
  ) {}

  get ekey(): Uint8Array {
    return ekeyOverrides.get(this) ?? hexToBytes(this.ekeyHex);
  }
}

export function makeFileEntry(name: string, size: number, ekeyHex: string, ckeyHex: string, ekey?: Uint8Array): FileEntry {
  const entry = new TreeFile(name, size, ekeyHex, ckeyHex);
  if (ekey !== undefined) ekeyOverrides.set(entry, ekey);
  return entry;
}

/** A new empty folder with a map of folders of its own; its files go into `store` (the store of its tree), or into a store of its own. */
export function makeFolder(name: string, store?: FileStore): FolderNode {
  const files = new FileTable(store);
  return { name, children: new FolderMap(files.store.changes), files };
}

/** The map of folders that every folder made by the tree's own steps shows until its first sub-folder: it takes none. */
class NoFolders extends Map<string, FolderNode> {
  override set(name: string): this {
    throw new TypeError(`A folder without sub-folders takes "${name}" through the tree's own steps only`);
  }
}

const NO_FOLDERS: Map<string, FolderNode> = new NoFolders();

/**
 * A new empty folder of a tree: most folders hold files only, so its map of folders is made with
 * its first sub-folder (`addChild`).
 */
function treeFolder(name: string, store: FileStore): FolderNode {
  return { name, children: NO_FOLDERS, files: new FileTable(store) };
}

/** Puts `child` under `name` into the folder's map of folders, made now when it has none. */
function addChild(folder: FolderNode, name: string, child: FolderNode): void {
  if (folder.children === NO_FOLDERS) folder.children = new FolderMap(folder.files.store.changes);
  folder.children.set(name, child);
}

/**
 * Empties every folder of a tree that is no longer shown, so that whatever still holds
 * one of its folders holds none of its files.
 */
export function emptyTree(root: FolderNode): void {
  // Its name index would see the change at its next lookup, but would hold the files until then.
  dropNameIndex(root);
  const pending = [root];
  while (pending.length > 0) {
    const folder = pending.pop()!;
    for (const child of folder.children.values()) pending.push(child);
    folder.children.clear();
    folder.files.clear();
  }
}

/**
 * Lets go of the name indexes of every folder of a tree that is built: a manifest's tree is
 * looked into by name only where a merge meets its folders, and those make theirs again.
 */
export function releaseIndexes(root: FolderNode): void {
  const pending = [root];
  while (pending.length > 0) {
    const folder = pending.pop()!;
    for (const child of folder.children.values()) pending.push(child);
    if (folder.children instanceof FolderMap) folder.children.releaseIndex();
    folder.files.releaseIndex();
  }
}

/** Backslashes become "/", runs of "/" one, then one leading and one trailing "/" go. */
export function normalizePath(path: string): string {
  let p = path;
  if (p.indexOf('\\') >= 0) p = p.replaceAll('\\', '/');
  if (p.indexOf('//') >= 0) p = p.replace(/\/{2,}/g, '/');
  if (p.charCodeAt(0) === 0x2f) p = p.slice(1);
  if (p.charCodeAt(p.length - 1) === 0x2f) p = p.slice(0, -1);
  return p;
}

/** The folder's child folder of that exact name, appended when missing. */
function childFolder(folder: FolderNode, name: string): FolderNode {
  let child = folder.children.get(name);
  if (child === undefined) {
    child = treeFolder(name, folder.files.store);
    addChild(folder, name, child);
  }
  return child;
}

/**
 * The folder that holds the file of a normalized, non-empty `path`; missing
 * folders are appended on the way, matched by exact name.
 */
export function folderFor(root: FolderNode, path: string): FolderNode {
  let folder = root;
  let start = 0;
  for (let slash = path.indexOf('/'); slash >= 0; slash = path.indexOf('/', start)) {
    if (slash > start) folder = childFolder(folder, path.slice(start, slash));
    start = slash + 1;
  }
  return folder;
}

/**
 * The last part of a normalized path. A slice would keep the whole path text alive
 * behind the name, so a `known` name that the path ends with is used instead.
 */
export function lastPart(path: string, known?: string): string {
  const start = path.lastIndexOf('/') + 1;
  if (known !== undefined && known.length === path.length - start && path.endsWith(known)) return known;
  return path.slice(start);
}

/** Files placed one at a time into a new tree: of two equal paths the later file wins, in the earlier one's place. */
export class TreeBuilder {
  readonly root: FolderNode = makeFolder('');
  /** The folder of the path that `locate` placed last. */
  folder: FolderNode = this.root;
  // Manifests list a folder's files together: the previous file's folder usually serves again,
  // and the next folder usually shares all but its last parts with it.
  private folderPath = '';
  // The folders along `folderPath`, outermost first, and where each one's part ends in it.
  private readonly chain: FolderNode[] = [];
  private readonly chainEnds: number[] = [];
  /** Every folder that `locate` went through is named in its own lower-case form. */
  folderNamesOwnLowerCase = true;

  /** The name under which the file of `path` goes into `folder`, or null when the path normalizes to nothing. */
  locate(path: string, leafName?: string): string | null {
    const normal = normalizePath(path);
    if (normal === '') return null;
    const folderPathLength = normal.lastIndexOf('/') + 1;
    if (folderPathLength !== this.folderPath.length || !normal.startsWith(this.folderPath)) {
      this.folder = this.descend(normal, folderPathLength);
      this.folderPath = normal.slice(0, folderPathLength);
    }
    return lastPart(normal, leafName);
  }

  /** `folderFor` of the path, starting from the deepest folder that the previous path shares with it. */
  private descend(normal: string, folderPathLength: number): FolderNode {
    const previous = this.folderPath;
    const shared = Math.min(previous.length, folderPathLength);
    let same = 0;
    while (same < shared && previous.charCodeAt(same) === normal.charCodeAt(same)) same++;
    let kept = 0;
    while (kept < this.chainEnds.length && this.chainEnds[kept] < same) kept++;
    this.chain.length = kept;
    this.chainEnds.length = kept;
    let folder = kept === 0 ? this.root : this.chain[kept - 1];
    let start = kept === 0 ? 0 : this.chainEnds[kept - 1] + 1;
    for (let slash = normal.indexOf('/', start); slash >= 0 && slash < folderPathLength; slash = normal.indexOf('/', start)) {
      const name = normal.slice(start, slash);
      if (this.folderNamesOwnLowerCase && !isOwnLowerCase(name)) this.folderNamesOwnLowerCase = false;
      folder = childFolder(folder, name);
      this.chain.push(folder);
      this.chainEnds.push(slash);
      start = slash + 1;
    }
    return folder;
  }
}

/** A new tree of the entries; of two equal paths the later entry wins, in the earlier one's place. */
export function buildTree(entries: Iterable<TreeInput>): FolderNode {
  const builder = new TreeBuilder();
  placeAll(builder, entries);
  return builder.root;
}

function placeAll(builder: TreeBuilder | MountedTreeBuilder, entries: Iterable<TreeInput>): void {
  for (const entry of entries) {
    const name = builder.locate(entry.path, entry.leafName);
    if (name !== null) builder.folder.files.set(name, new TreeFile(name, entry.size, entry.ekeyHex, entry.ckeyHex));
  }
}

/** True when nothing but separators is left once the path is normalized. */
function isEmptyPath(path: string): boolean {
  for (let i = 0; i < path.length; i++) {
    const code = path.charCodeAt(i);
    if (code !== 0x2f && code !== 0x5c) return false;
  }
  return true;
}

/**
 * Files placed one at a time as `buildTree` would place them once each path is written
 * as the mount, "/" and the path normalized, without writing those paths out: the
 * files' own tree hangs under the mount's folders. A path that normalizes to nothing
 * places its file at the mount path itself (the last such file stays).
 */
export class MountedTreeBuilder {
  private readonly inside = new TreeBuilder();
  private readonly mountPath: string;
  private readonly mountName: string;
  readonly root: FolderNode;
  /** The folder of the path that `locate` placed last. */
  folder: FolderNode;
  private parent: FolderNode | null = null;
  private insideHung = false;
  // By depth, what is known of the walk's level last seen there.
  private readonly levels: LevelPlaces[] = [];
  /** The name of the file that `locateWalked` placed last, when it is not in `nameBytes`. */
  walkedName: string | null = null;
  /** The bytes of that name otherwise. */
  nameBytes = new Uint8Array(256);
  nameByteLength = 0;

  private workedOutOwnLowerCase = true;

  constructor(mount: string) {
    this.mountPath = normalizePath(mount);
    this.mountName = lastPart(this.mountPath);
    this.root = this.mountPath === '' ? this.inside.root : makeFolder('');
    this.folder = this.root;
  }

  /**
   * Every folder of the files' own tree placed so far is named in its own lower-case form. The
   * mount's folders need no look: each holds one folder, and at most one file.
   */
  get folderNamesOwnLowerCase(): boolean {
    return this.workedOutOwnLowerCase && this.inside.folderNamesOwnLowerCase;
  }

  /** The store of the files' own tree (see `FileStore.reserve`). */
  get store(): FileStore {
    return this.inside.root.files.store;
  }

  /** The name under which the file of `path` goes into `folder`, or null when it goes nowhere. */
  locate(path: string, leafName?: string): string | null {
    if (this.mountPath === '') {
      const name = this.inside.locate(path, leafName);
      this.folder = this.inside.folder;
      return name;
    }
    this.parent ??= folderFor(this.root, this.mountPath);
    if (isEmptyPath(path)) {
      this.folder = this.parent;
      return this.mountName;
    }
    const name = this.inside.locate(path, leafName);
    if (name === null) return null;
    this.hangInside();
    this.folder = this.inside.folder;
    return name;
  }

  /** Hangs the files' own tree under the mount's folders, once, when its first file is placed. */
  private hangInside(): void {
    if (this.insideHung || this.mountPath === '') return;
    const parent = (this.parent ??= folderFor(this.root, this.mountPath));
    const built = this.inside.root;
    addChild(parent, this.mountName, { name: this.mountName, children: built.children, files: built.files });
    this.insideHung = true;
  }

  /**
   * `locate` of a walked file's path; false when it goes nowhere. The name lands in `walkedName`,
   * or, when that is null, as ASCII bytes in `nameBytes` (its first `nameByteLength`). When the
   * file's own fragment holds no separator, its folder and the start of its name follow from its
   * level, worked out once per level from the level above: such a file is placed without writing
   * its path or, when ASCII, its name out.
   */
  locateWalked(file: WalkedFile): boolean {
    const kind = file.separatorAfter ? 'separator' : file.nameKind();
    if (kind !== 'separator' && !file.nameIsEmpty()) {
      const side = file.separated ? 1 : 0;
      const places = this.placesOf(file.level, side);
      if (places !== null) {
        this.hangInside();
        this.folder = places.folders[side]!;
        this.nameAfterStem(places, side, file, kind);
        return true;
      }
    }
    const leaf = this.locate(file.path, file.leafGuess);
    this.walkedName = leaf;
    return leaf !== null;
  }

  /** What is known of the level's files on that side (1: a separator before them); null when only their paths tell. */
  private placesOf(level: WalkLevel, side: number): LevelPlaces | null {
    let places = this.levels[level.depth];
    if (places === undefined) {
      places = new LevelPlaces();
      this.levels[level.depth] = places;
    }
    if (places.serial !== level.serial) {
      places.serial = level.serial;
      places.states[0] = places.states[1] = UNKNOWN;
    }
    if (places.states[side] === UNKNOWN) places.states[side] = this.workOut(level, side, places) ? KNOWN : BY_PATH;
    return places.states[side] === KNOWN ? places : null;
  }

  /**
   * Works out the folder and the stem of a level's files on one side from the level above, as
   * normalizing their paths would: a separator after the node's fragment, or before the files',
   * opens the folder that the stem and the fragment name; else the fragment lengthens the stem.
   * False where a fragment on the way is empty or holds a separator.
   */
  private workOut(level: WalkLevel, side: number, places: LevelPlaces): boolean {
    const above = level.parent;
    if (above === null) {
      if (side === 1) return false;
      places.setFolder(side, this.inside.root);
      return true;
    }
    const kind = level.nameKind();
    if (kind === 'separator' || level.nameIsEmpty()) return false;
    const aboveSide = level.separated ? 1 : 0;
    const outer = this.placesOf(above, aboveSide);
    if (outer === null) return false;
    const folder = outer.folders[aboveSide]!;
    if (level.separatorAfter || side === 1) {
      const outerStem = outer.stemText(aboveSide);
      const name = outerStem === '' ? level.name : outerStem + level.name;
      if (this.workedOutOwnLowerCase && !isOwnLowerCase(name)) this.workedOutOwnLowerCase = false;
      places.setFolder(side, childFolder(folder, name));
    } else if (kind === 'ascii' && outer.stemsAsBytes[aboveSide]) {
      places.setBytesStem(side, folder, outer, aboveSide, level);
    } else {
      places.setTextStem(side, folder, outer.stemText(aboveSide) + level.name);
    }
    return true;
  }

  /** The walked file's name: the stem of its level's side, then its own fragment. */
  private nameAfterStem(places: LevelPlaces, side: number, file: WalkedFile, kind: FragmentKind): void {
    if (kind !== 'ascii' || !places.stemsAsBytes[side]) {
      const stem = places.stemText(side);
      this.walkedName = stem === '' ? file.name : stem + file.name;
      return;
    }
    const stem = places.stemBytes[side];
    const stemLength = places.stemLengths[side];
    const length = file.nameLength;
    if (stemLength + length > this.nameBytes.length) this.nameBytes = new Uint8Array(2 * (stemLength + length));
    // A name is a few bytes: loops copy them without making a view for each.
    const bytes = this.nameBytes;
    for (let i = 0; i < stemLength; i++) bytes[i] = stem[i];
    const source = file.bytes;
    for (let i = 0, from = file.nameStart; i < length; i++) bytes[stemLength + i] = source[from + i];
    this.nameByteLength = stemLength + length;
    this.walkedName = null;
  }
}

const UNKNOWN = 0;
const KNOWN = 1;
const BY_PATH = 2;
const NO_STEM = new Uint8Array(0);

/**
 * What a builder knows of one walk level: for its files whose fragments hold no separator, without
 * and with a separator before them (side 0 and 1), whether it is worked out, their folder and the
 * stem their names start with: as ASCII bytes, or as text (made from the bytes when asked for).
 */
class LevelPlaces {
  /** The level's `serial`. */
  serial = 0;
  readonly states = [UNKNOWN, UNKNOWN];
  readonly folders: (FolderNode | null)[] = [null, null];
  readonly stemsAsBytes = [true, true];
  readonly stemBytes = [NO_STEM, NO_STEM];
  readonly stemLengths = [0, 0];
  private readonly stemTexts: (string | null)[] = ['', ''];

  stemText(side: number): string {
    return (this.stemTexts[side] ??= utf8DecodeAt(this.stemBytes[side], 0, this.stemLengths[side]));
  }

  /** Files go into `folder` under their own names. */
  setFolder(side: number, folder: FolderNode): void {
    this.folders[side] = folder;
    this.stemsAsBytes[side] = true;
    this.stemLengths[side] = 0;
    this.stemTexts[side] = '';
  }

  /** Files go into `folder`, their names starting with the outer side's ASCII stem and the level's ASCII fragment. */
  setBytesStem(side: number, folder: FolderNode, outer: LevelPlaces, outerSide: number, level: WalkLevel): void {
    const outerLength = outer.stemLengths[outerSide];
    const length = outerLength + level.nameLength;
    if (this.stemBytes[side].length < length) this.stemBytes[side] = new Uint8Array(Math.max(64, 2 * length));
    const stem = this.stemBytes[side];
    const outerStem = outer.stemBytes[outerSide];
    for (let i = 0; i < outerLength; i++) stem[i] = outerStem[i];
    const source = level.bytes;
    for (let i = 0, from = level.nameStart; i < level.nameLength; i++) stem[outerLength + i] = source[from + i];
    this.folders[side] = folder;
    this.stemsAsBytes[side] = true;
    this.stemLengths[side] = length;
    this.stemTexts[side] = null;
  }

  /** Files go into `folder`, their names starting with `stem`, a text not known to be ASCII. */
  setTextStem(side: number, folder: FolderNode, stem: string): void {
    this.folders[side] = folder;
    this.stemsAsBytes[side] = false;
    this.stemTexts[side] = stem;
  }
}

/**
 * What `buildTree` makes of the entries once each path is written as the mount,
 * "/" and the entry's normalized path, built without writing those paths out.
 */
export function buildTreeUnder(mount: string, entries: readonly TreeInput[]): FolderNode {
  const builder = new MountedTreeBuilder(mount);
  placeAll(builder, entries);
  return builder.root;
}

/** What the caseless helpers read of a folder's map of folders or of files. */
interface NamedKeys {
  readonly size: number;
  keys(): Iterable<string>;
}

/** First key of `map`, in insertion order, equal to `name` without case; undefined when none. */
export function findCaseless(map: NamedKeys, name: string): string | undefined {
  const wanted = name.toLowerCase();
  for (const key of map.keys()) if (key.toLowerCase() === wanted) return key;
  return undefined;
}

/**
 * The keys of one map by lower-cased name, each list in insertion order, so that
 * a merge finds the first caseless match without scanning the map for every name.
 */
class CaselessKeys {
  private readonly byLower = new Map<string, string | string[]>();

  constructor(keys: Iterable<string>) {
    for (const key of keys) this.add(key);
  }

  /** The first key whose lower-cased form is `lower`. */
  first(lower: string): string | undefined {
    const found = this.byLower.get(lower);
    return typeof found === 'string' ? found : found?.[0];
  }

  add(key: string, lower = key.toLowerCase()): void {
    const found = this.byLower.get(lower);
    if (found === undefined) this.byLower.set(lower, key);
    else if (typeof found === 'string') this.byLower.set(lower, [found, key]);
    else found.push(key);
  }

  /** Removes the first key of its caseless group, which is `key`. */
  removeFirst(key: string): void {
    const lower = key.toLowerCase();
    const found = this.byLower.get(lower);
    if (typeof found === 'string') this.byLower.delete(lower);
    else if (found !== undefined) found.shift();
  }
}

/** True when lower-casing leaves the name as it is; ASCII names are read without making a copy. */
function isOwnLowerCase(name: string): boolean {
  for (let i = 0; i < name.length; i++) {
    const code = name.charCodeAt(i);
    if (code >= 0x80) return name.toLowerCase() === name;
    if (code >= 0x41 && code <= 0x5a) return false;
  }
  return true;
}

/** True when no two keys of the map are equal without case. */
function distinctWithoutCase(map: NamedKeys): boolean {
  if (map.size < 2) return true;
  let allLower = true;
  if (map instanceof FileTable) allLower = map.namesAreOwnLowerCase();
  else {
    for (const name of map.keys()) {
      if (!isOwnLowerCase(name)) {
        allLower = false;
        break;
      }
    }
  }
  // Keys that are all their own lower-case form are distinct already.
  if (allLower) return true;
  const lowered = new Set<string>();
  for (const name of map.keys()) lowered.add(name.toLowerCase());
  return lowered.size === map.size;
}

/**
 * One folder's step of a merge, on the stack of steps that stands for the walk's depth (a
 * listfile path may be thousands of folders deep). A merge step goes through the source's
 * sub-folders, then merges its files; a take-over step goes through a folder that is kept.
 */
interface MergeStep {
  /** A take-over step: `target` is the folder kept, and its sub-folders are taken over in turn. */
  takesOver: boolean;
  target: FolderNode;
  source: FolderNode;
  /** The source's sub-folders still to go, or null when it has none. */
  children: Iterator<[string, FolderNode]> | null;
  /** The target's sub-folders by caseless name, while a merge goes through the source's. */
  folders: CaselessKeys | null;
  handOver: boolean;
  sourceOwnLowerCase: boolean;
}

function mergeStep(target: FolderNode, source: FolderNode, handOver: boolean, sourceOwnLowerCase: boolean): MergeStep {
  const hasChildren = source.children.size > 0;
  return {
    takesOver: false,
    target,
    source,
    children: hasChildren ? source.children[Symbol.iterator]() : null,
    folders: hasChildren ? new CaselessKeys(target.children.keys()) : null,
    handOver,
    sourceOwnLowerCase,
  };
}

/**
 * What merging `folder` into a new empty folder of its name gives, made of the folder's own
 * nodes and maps wherever its names do not meet without case. The folder that it gives is
 * known at once; the steps that fill it or go through it are pushed onto `steps`.
 */
function takeOver(folder: FolderNode, name: string, steps: MergeStep[]): FolderNode {
  const clean = folder.name === name && distinctWithoutCase(folder.children) && distinctWithoutCase(folder.files);
  if (!clean) {
    const into = treeFolder(name, folder.files.store);
    steps.push(mergeStep(into, folder, true, false));
    return into;
  }
  if (folder.children.size > 0) {
    steps.push({
      takesOver: true,
      target: folder,
      source: folder,
      children: folder.children[Symbol.iterator](),
      folders: null,
      handOver: true,
      sourceOwnLowerCase: false,
    });
  }
  return folder;
}

// Trees just built whose every folder and file name is its own lower-case form: taking one over
// would keep each of its folders as it is, so a merge hands them over without reading them.
const ownLowerCaseTrees = new WeakSet<FolderNode>();

/** Marks a tree that its builder made, every name its own lower-case form (see `mergeTree`). */
export function markOwnLowerCase(root: FolderNode): void {
  ownLowerCaseTrees.add(root);
}

/**
 * Merges `source` into `target`, folders before files, matching names without case.
 * A file already there with a size above 0 stays; one of size 0 gives way to the
 * newcomer, which takes the last place. The source is only read, unless the caller
 * hands it over: then folders that the target lacks move into it instead of being
 * copied, and the source is not to be used again.
 */
export function mergeTree(target: FolderNode, source: FolderNode, handOver = false): void {
  // A tree merged into is no longer as its builder made it.
  ownLowerCaseTrees.delete(target);
  const sourceOwnLowerCase = ownLowerCaseTrees.delete(source);
  mergeInto(target, source, handOver, handOver && sourceOwnLowerCase);
}

/**
 * `mergeTree`; `sourceOwnLowerCase` when the source is part of a marked tree that is handed over.
 * Depth first, each folder's sub-folders in order before its files, with the steps on a stack
 * of their own rather than the call stack.
 */
function mergeInto(target: FolderNode, source: FolderNode, handOver: boolean, sourceOwnLowerCase: boolean): void {
  const steps = [mergeStep(target, source, handOver, sourceOwnLowerCase)];
  while (steps.length > 0) {
    const step = steps[steps.length - 1];
    const next = step.children?.next();
    if (next === undefined || next.done === true) {
      steps.pop();
      if (!step.takesOver) mergeFiles(step.target, step.source);
      continue;
    }
    const [name, folder] = next.value;
    if (step.takesOver) {
      const taken = takeOver(folder, name, steps);
      if (taken !== folder) step.target.children.set(name, taken);
      continue;
    }
    const lower = name.toLowerCase();
    const folders = step.folders!;
    const match = folders.first(lower);
    const into = match === undefined ? undefined : step.target.children.get(match);
    if (into !== undefined) {
      steps.push(mergeStep(into, folder, step.handOver, step.sourceOwnLowerCase));
      continue;
    }
    folders.add(name, lower);
    if (step.handOver) {
      addChild(step.target, name, step.sourceOwnLowerCase ? folder : takeOver(folder, name, steps));
      continue;
    }
    const copy = treeFolder(name, step.target.files.store);
    addChild(step.target, name, copy);
    steps.push(mergeStep(copy, folder, false, false));
  }
}

/** The files step of a merge: a sized file already there stays, one of size 0 gives way and the newcomer goes last. */
function mergeFiles(target: FolderNode, source: FolderNode): void {
  if (source.files.size === 0) return;
  const files = new CaselessKeys(target.files.keys());
  for (const [name, entry] of source.files) {
    const lower = name.toLowerCase();
    const match = files.first(lower);
    if (match !== undefined) {
      if (target.files.get(match)!.size > 0) continue;
      target.files.delete(match);
      files.removeFirst(match);
    }
    const before = target.files.size;
    target.files.set(name, entry);
    if (target.files.size > before) files.add(name, lower);
  }
}
