// Lookups in the folder tree by path or by name, all without case.
import type { FileEntry } from './fileTable.ts';
import { nameIndexOf } from './nameIndex.ts';
import type { FolderNode } from './folderNode.ts';
import { findCaseless } from './tree.ts';

function pathParts(path: string): string[] {
  return path
    .replaceAll('\\', '/')
    .trim()
    .split('/')
    .filter((part) => part !== '');
}

/** The file at `path` below `folder`; "." and ".." are plain names. */
export function resolvePath(folder: FolderNode, path: string): FileEntry | null {
  const parts = pathParts(path);
  if (parts.length === 0) return null;
  let at = folder;
  for (let i = 0; i < parts.length - 1; i++) {
    const key = findCaseless(at.children, parts[i]);
    if (key === undefined) return null;
    at = at.children.get(key)!;
  }
  const key = findCaseless(at.files, parts[parts.length - 1]);
  return key === undefined ? null : at.files.get(key)!;
}

/** `resolvePath` from the root, then from each top-level folder in order. */
export function resolvePathAnyRoot(root: FolderNode, path: string): FileEntry | null {
  const hit = resolvePath(root, path);
  if (hit !== null) return hit;
  for (const top of root.children.values()) {
    const found = resolvePath(top, path);
    if (found !== null) return found;
  }
  return null;
}

/** Depth first, a folder's own files before its sub-folders; `name` must already be lower case. */
export function findFileByName(folder: FolderNode, name: string): FileEntry | null {
  const pending = [folder];
  while (pending.length > 0) {
    const at = pending.pop()!;
    const key = findCaseless(at.files, name);
    if (key !== undefined) return at.files.get(key)!;
    const children = [...at.children.values()];
    for (let i = children.length - 1; i >= 0; i--) pending.push(children[i]);
  }
  return null;
}

/** The last part of a path split at either kind of separator. */
function baseName(path: string): string {
  const unified = path.replaceAll('\\', '/');
  return unified.slice(unified.lastIndexOf('/') + 1);
}

/** The first file anywhere in the tree whose name is the last part of `path`, without case. */
function findFileByBaseName(root: FolderNode, path: string): FileEntry | null {
  return nameIndexOf(root).find(baseName(path).toLowerCase());
}

/** Position of the text's extension dot ("." and at least one further character, none a "."), or -1. */
function extensionDot(text: string): number {
  const dot = text.lastIndexOf('.');
  return dot >= 0 && dot < text.length - 1 ? dot : -1;
}

function withExtension(path: string, extension: string): string {
  const dot = extensionDot(path);
  return dot < 0 ? path : `${path.slice(0, dot + 1)}${extension}`;
}

const TEXTURE_EXTENSIONS = ['dds', 'blp'];
const PORTRAIT = '_portrait';

/** A model's texture in the tree: by path, by name, as .dds or .blp, then as a portrait. */
export function resolveTexturePath(root: FolderNode, texturePath: string): FileEntry | null {
  const found =
    resolvePathAnyRoot(root, texturePath) ??
    findFileByBaseName(root, texturePath) ??
    resolvePathAnyRoot(root, withExtension(texturePath, 'dds')) ??
    resolvePathAnyRoot(root, withExtension(texturePath, 'blp'));
  if (found !== null) return found;

  const fileName = baseName(texturePath);
  const dot = extensionDot(fileName);
  const base = (dot < 0 ? fileName : fileName.slice(0, dot)).toLowerCase();
  if (base === '') return null;
  const sought = base.endsWith(PORTRAIT) ? [base] : [base, base + PORTRAIT];
  for (const name of sought) {
    for (const extension of TEXTURE_EXTENSIONS) {
      const hit = nameIndexOf(root).find(`${name}.${extension}`);
      if (hit !== null) return hit;
    }
  }
  return null;
}
