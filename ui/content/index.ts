// The content client's public names, as the user interface and the tests use them.
export { invoke, errorText, setBridgeAddress, fetchUrl, fetchRange, fetchFirst, sendInParts, type InvokeOptions } from './host/bridge.ts';
export { decodeJsonByteArray } from './host/jsonBytes.ts';
export { readU32BE, readU32LE, readU16BE, readUintBE, bytesToHex, hexToBytes, utf8Decode } from './bytes/bytes.ts';
export { products, realms, type Product, type Realm } from './session/tables.ts';
export { parsePsvTable, parseKeyValueConfig, type TableRow, type Config } from './formats/textConfig.ts';
export { decodeBlte, findBlteMagic } from './formats/blte.ts';
export { TvfsParser, byteWidthFor, type TvfsEntry } from './formats/tvfs.ts';
export { parseEncodingManifest } from './formats/encoding.ts';
export { parseDownloadManifest } from './formats/downloadManifest.ts';
export { parseCdnFooter, parseCdnIndex, type CdnFooter, type ArchiveMember } from './formats/archiveIndex.ts';
export { ArchiveIndexMap, type ArchiveEntry, type PrefixLookup } from './tree/archiveIndexMap.ts';
export { normalizePath, buildTree, buildTreeUnder, mergeTree, makeFolder, makeFileEntry, emptyTree, type TreeInput } from './tree/tree.ts';
export { type FolderNode } from './tree/folderNode.ts';
export { type FileEntry, type FileTable } from './tree/fileTable.ts';
export { parseIndexListfile, buildListfileTree, findIndexFile, type ListfileEntry } from './tree/listfile.ts';
export { resolvePath, resolvePathAnyRoot, findFileByName, resolveTexturePath } from './tree/lookup.ts';
export { formatSize, treeStats, type TreeStats } from './tree/format.ts';
export { prepareNameIndexWhileIdle } from './tree/nameIndex.ts';
export { workWhileIdle } from './tree/idleWork.ts';
export {
  downloadAndSave,
  downloadAndSaveAll,
  openFolderPicker,
  type FileLocation,
  type FolderPickerOptions,
  type SaveRequest,
} from './host/hostCalls.ts';
export { CdnStorage, type ProgressRecord, type VfsEntryInfo, type CdnKind } from './session/storage.ts';
