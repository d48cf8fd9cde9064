// TVFS manifests: a header, a path table (a prefix tree of name fragments whose
// leaves point into the VFS table), a VFS table of span lists, and a content-file
// table of key records.
import { ascii, ByteWriter, concat, u16be, u32be, u32le, u8 } from './bytes.ts';

export const TVFS_EKEY_SIZE = 9;
const INCLUDE_CKEY = 1;
const HEADER_SIZE = 38;

export interface TvfsFile {
  /** "/"-separated path; no empty parts. */
  path: string;
  /** Keys of each span's record (at least 9 bytes; the first 9 are written). */
  spans: readonly { ekey: Uint8Array; ckey: Uint8Array; size: number }[];
}

type DirNode = { kind: 'dir'; name: string; children: PathNode[]; dirs?: Map<string, DirNode> };
type PathNode = DirNode | { kind: 'file'; name: string; vfsOffset: number };

function byteWidthFor(n: number): number {
  return n > 0xffffff ? 4 : n > 0xffff ? 3 : n > 0xff ? 2 : 1;
}

export function writeTvfs(files: readonly TvfsFile[], options: { includeCkey: boolean }): Uint8Array {
  const recordSize = options.includeCkey ? 2 * TVFS_EKEY_SIZE : TVFS_EKEY_SIZE;
  const spanCount = files.reduce((n, f) => n + f.spans.length, 0);
  const cftSize = spanCount * recordSize;
  const offsWidth = byteWidthFor(cftSize);
  const cft = new Uint8Array(cftSize);
  const vfs = new ByteWriter();
  let record = 0;
  const root: DirNode = { kind: 'dir', name: '', children: [] };
  for (const file of files) {
    if (file.spans.length < 1 || file.spans.length > 224) throw new Error(`bad span count for ${file.path}`);
    insertPath(root, file.path, vfs.length);
    vfs.u8(file.spans.length);
    let fileOffset = 0;
    for (const span of file.spans) {
      const at = record * recordSize;
      if (options.includeCkey) cft.set(span.ckey.subarray(0, TVFS_EKEY_SIZE), at);
      cft.set(span.ekey.subarray(0, TVFS_EKEY_SIZE), at + (options.includeCkey ? TVFS_EKEY_SIZE : 0));
      vfs.u32be(fileOffset).u32be(span.size).uintBE(at, offsWidth);
      fileOffset += span.size;
      record++;
    }
  }
  const paths = new ByteWriter();
  serializeLevel(paths, root.children, false, 0);
  const pathTable = paths.result();
  const vfsTable = vfs.result();
  const pathOffset = HEADER_SIZE;
  const vfsOffset = pathOffset + pathTable.length;
  const cftOffset = vfsOffset + vfsTable.length;
  const header = concat([
    ascii('TVFS'),
    u8(1), // format version
    u8(HEADER_SIZE),
    u8(TVFS_EKEY_SIZE),
    u8(TVFS_EKEY_SIZE), // patch key size
    u32le(options.includeCkey ? INCLUDE_CKEY : 0),
    u32be(pathOffset),
    u32be(pathTable.length),
    u32be(vfsOffset),
    u32be(vfsTable.length),
    u32be(cftOffset),
    u32be(cftSize),
    u16be(depthOf(root)),
  ]);
  return concat([header, pathTable, vfsTable, cft]);
}

function insertPath(root: DirNode, path: string, vfsOffset: number): void {
  const parts = path.split('/');
  let dir = root;
  for (const part of parts.slice(0, -1)) {
    dir.dirs ??= new Map();
    let next = dir.dirs.get(part);
    if (!next) {
      next = { kind: 'dir', name: part, children: [] };
      dir.dirs.set(part, next);
      dir.children.push(next);
    }
    dir = next;
  }
  dir.children.push({ kind: 'file', name: parts[parts.length - 1], vfsOffset });
}

function depthOf(node: PathNode): number {
  return node.kind === 'file' ? 0 : 1 + node.children.reduce((max, c) => Math.max(max, depthOf(c)), 0);
}

function fragment(out: ByteWriter, name: string): void {
  const bytes = Buffer.from(name, 'utf8');
  if (bytes.length === 0 || bytes.length > 254) throw new Error(`name fragment of ${bytes.length} bytes: ${name}`);
  out.u8(bytes.length).bytes(bytes);
}

/** A folder's node value and its children; the value holds the children's length plus 4. */
function folder(out: ByteWriter, writeChildren: () => void): void {
  out.u8(0xff);
  const at = out.length;
  out.u32be(0);
  writeChildren();
  out.setU32be(at, (0x80000000 | (out.length - at)) >>> 0);
}

/**
 * One level of the path table. `sepBefore` marks whether each entry starts with a
 * separator. Folders alternate between ending their name with a separator and
 * letting their children start with one; files of a folder that share a leading
 * run of letters are grouped under that shared fragment, as a prefix tree does.
 */
function serializeLevel(out: ByteWriter, nodes: readonly PathNode[], sepBefore: boolean, depth: number): void {
  for (const group of groupByPrefix(nodes)) {
    if (sepBefore) out.u8(0);
    if (group.prefix) {
      fragment(out, group.prefix);
      const rest = group.nodes.map((n) => ({ ...n, name: n.name.slice(group.prefix.length) }));
      folder(out, () => serializeLevel(out, rest, false, depth));
      continue;
    }
    const node = group.nodes[0];
    fragment(out, node.name);
    if (node.kind === 'file') {
      out.u8(0xff).u32be(node.vfsOffset);
    } else {
      const sepAfter = depth % 2 === 1;
      if (sepAfter) out.u8(0);
      folder(out, () => serializeLevel(out, node.children, !sepAfter, depth + 1));
    }
  }
}

function groupByPrefix(nodes: readonly PathNode[]): { prefix: string; nodes: PathNode[] }[] {
  const groups: { prefix: string; nodes: PathNode[] }[] = [];
  const byLead = new Map<string, PathNode[]>();
  for (const node of nodes) {
    if (node.kind !== 'file' || node.name.length < 4) {
      groups.push({ prefix: '', nodes: [node] });
      continue;
    }
    const key = node.name.slice(0, 3);
    let list = byLead.get(key);
    if (!list) {
      list = [];
      byLead.set(key, list);
      groups.push({ prefix: key, nodes: list });
    }
    list.push(node);
  }
  return groups.map((g) => {
    if (!g.prefix) return g;
    if (g.nodes.length < 2) return { prefix: '', nodes: g.nodes };
    return { prefix: commonPrefix(g.nodes.map((n) => n.name)), nodes: g.nodes };
  });
}

function commonPrefix(names: readonly string[]): string {
  let prefix = names[0];
  for (const name of names) while (!name.startsWith(prefix)) prefix = prefix.slice(0, -1);
  // Every member keeps a non-empty rest after the shared fragment.
  while (names.some((n) => n.length === prefix.length)) prefix = prefix.slice(0, -1);
  return prefix;
}
