// Small folder trees for the browser's rules, written as nested objects.
import { makeFolder, type FileEntry, type FolderNode } from '../../../ui/content/index.ts';

export type TreeSpec = { [name: string]: TreeSpec | number };

export function file(name: string, size = 0, ekeyHex = `${name}-ekey`): FileEntry {
  return { name, size, ekey: new Uint8Array(9), ekeyHex, ckeyHex: ekeyHex };
}

/** A folder from a spec: numbers are files of that size, objects sub-folders; order is kept. */
export function folder(spec: TreeSpec, name = ''): FolderNode {
  const node = makeFolder(name);
  for (const [key, value] of Object.entries(spec)) {
    if (typeof value === 'number') node.files.set(key, file(key, value));
    else node.children.set(key, folder(value, key));
  }
  return node;
}

/** `spec` in the innermost of `depth` nested folders, each named `name`; the outermost is returned. Made without a call per level. */
export function nestedFolder(depth: number, name: string, spec: TreeSpec): FolderNode {
  let inner = folder(spec, name);
  for (let level = 1; level < depth; level++) {
    const outer = makeFolder(name);
    outer.children.set(name, inner);
    inner = outer;
  }
  return inner;
}
