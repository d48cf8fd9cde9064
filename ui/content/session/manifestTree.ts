// A TVFS manifest read straight into a folder tree, without a record, a key text or, for ASCII
// names, a name text per file.
import { markOwnLowerCase, MountedTreeBuilder, releaseIndexes } from '../tree/tree.ts';
import type { FolderNode } from '../tree/folderNode.ts';
import type { TvfsEntry, TvfsParser } from '../formats/tvfs.ts';

export interface ManifestTree {
  /** What `buildTreeUnder` gives for the manifest's plain entries under the mount. */
  tree: FolderNode;
  /** The entries that are themselves VFS manifests, in manifest order. */
  subManifests: TvfsEntry[];
}

/** Walks the whole manifest; it fails as `collectFiles` fails, before any tree is handed out. */
export function readManifestTree(parser: TvfsParser, mount: string): ManifestTree {
  const builder = new MountedTreeBuilder(mount);
  const subManifests: TvfsEntry[] = [];
  const data = parser.data;
  reserveForFiles(builder, parser);
  let fileNamesOwnLowerCase = true;
  parser.walkFiles((walked) => {
    if (!parser.readVfsEntry(walked.vfsOffset)) return;
    if (parser.entryIsVfsManifest()) {
      const entry = parser.resolveVfsEntry(walked.vfsOffset)!;
      entry.path = walked.path;
      entry.leafName = walked.leafGuess;
      subManifests.push(entry);
      return;
    }
    if (!builder.locateWalked(walked)) return;
    const ckeyStart = parser.entryCKeyStart;
    const ckeyLength = ckeyStart >= 0 ? parser.ekeySize : 0;
    const files = builder.folder.files;
    const name = builder.walkedName;
    if (name === null) {
      files.setPackedBytes(
        builder.nameBytes,
        builder.nameByteLength,
        parser.entrySize,
        data,
        parser.entryEKeyStart,
        parser.entryEKeyLength,
        ckeyStart,
        ckeyLength,
      );
    } else {
      files.setPacked(name, parser.entrySize, data, parser.entryEKeyStart, parser.entryEKeyLength, ckeyStart, ckeyLength);
    }
    // Known at once while every name put into the table so far was its own lower-case form.
    if (fileNamesOwnLowerCase && !files.namesAreOwnLowerCase()) fileNamesOwnLowerCase = false;
  });
  if (fileNamesOwnLowerCase && builder.folderNamesOwnLowerCase) markOwnLowerCase(builder.root);
  releaseIndexes(builder.root);
  return { tree: builder.root, subManifests };
}

/**
 * Room in the tree's store for as many files as the VFS table has span lists at most, with their
 * keys, and names of as many bytes as the path table holds: far less slack than growing by doubling.
 * A table that claims more than the data holds gets no more than the data.
 */
function reserveForFiles(builder: MountedTreeBuilder, parser: TvfsParser): void {
  const available = (offset: number, size: number) => Math.max(0, Math.min(size, parser.data.length - offset));
  const rows = Math.floor(available(parser.vfsTableOffset, parser.vfsTableSize) / (9 + parser.cftOffsSize));
  const keyBytes = 4 + parser.ekeySize + (parser.cftEKeyOffset > 0 ? parser.ekeySize : 0);
  builder.store.reserve(rows, rows * keyBytes + available(parser.pathTableOffset, parser.pathTableSize));
}
