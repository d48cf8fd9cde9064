// The content client's public names, as the user interface and the tests use them.
export { invoke, errorText, setBridgeAddress, fetchUrl, fetchRange, fetchFirst, sendInParts, type InvokeOptions } from './bridge.ts';
export { decodeJsonByteArray } from './jsonBytes.ts';
export { readU32BE, readU32LE, readU16BE, readUintBE, bytesToHex, hexToBytes, utf8Decode } from './bytes.ts';
export { products, realms, type Product, type Realm } from './tables.ts';
export { parsePsvTable, parseKeyValueConfig, type TableRow, type Config } from './textConfig.ts';
export { decodeBlte, findBlteMagic } from './blte.ts';
export { TvfsParser, byteWidthFor, type TvfsEntry } from './tvfs.ts';
export { parseEncodingManifest } from './encoding.ts';
export { parseDownloadManifest } from './downloadManifest.ts';
export { parseCdnFooter, parseCdnIndex, type CdnFooter, type ArchiveMember } from './archiveIndex.ts';
export { ArchiveIndexMap, type PrefixLookup } from './archiveIndexMap.ts';
export {
  normalizePath,
  buildTree,
  buildTreeUnder,
  mergeTree,
  makeFolder,
  makeFileEntry,
  emptyTree,
  type FileEntry,
  type FolderNode,
  type TreeInput,
} from './tree.ts';
export { type FileTable } from './fileTable.ts';
export { parseIndexListfile, buildListfileTree, findIndexFile, type ListfileEntry } from './listfile.ts';
export { resolvePath, resolvePathAnyRoot, findFileByName, resolveTexturePath } from './lookup.ts';
export { formatSize, treeStats, type TreeStats } from './format.ts';
export { downloadAndSave, downloadAndSaveAll, openFolderPicker, type FolderPickerOptions, type SaveRequest } from './hostCalls.ts';
export { CdnStorage, type ProgressRecord, type FileLocation, type ArchiveEntry, type VfsEntryInfo, type CdnKind } from './storage.ts';
