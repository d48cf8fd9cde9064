// Reader of CDN archive indexes: blocks of fixed-size records, then a footer.
import { bytesToHex, readU32LE } from '../bytes/bytes.ts';

export interface CdnFooter {
  ekeySize: number;
  fileSizeBytes: number;
  fileOffsetBytes: number;
  checksumSize: number;
  entryCount: number;
  /** In bytes. */
  blockSize: number;
}

export interface ArchiveMember {
  offset: number;
  size: number;
}

/** Counts the footers written to the console, so that only the first few are. */
export interface IndexLog {
  indexLogCount: number;
}

/** Receives one record: where its key starts in the index's bytes, and the member's size and offset. */
export type CdnRecordVisitor = (keyStart: number, size: number, offset: number) => void;

const FOOTER_SIZE = 36;
const FOOTERS_LOGGED = 3;
const TAIL_SHOWN = 48;

export function parseCdnFooter(data: Uint8Array): CdnFooter | null {
  const length = data.length;
  if (length < FOOTER_SIZE) return null;
  if (data[length - 20] !== 1 || data[length - 19] !== 0 || data[length - 18] !== 0) return null;
  const blockKiB = data[length - 17];
  const fileOffsetBytes = data[length - 16];
  const fileSizeBytes = data[length - 15];
  const ekeySize = data[length - 14];
  const checksumSize = data[length - 13];
  if (checksumSize !== 8 || blockKiB < 1 || blockKiB > 32 || ekeySize < 4 || ekeySize > 32) return null;
  return {
    ekeySize,
    fileSizeBytes,
    fileOffsetBytes,
    checksumSize,
    entryCount: readU32LE(data, length - 12),
    blockSize: blockKiB * 1024,
  };
}

/** An unsigned big-endian field as 32 bits: only its last four bytes count, bytes past the end read 0. */
function readField(data: Uint8Array, pos: number, width: number): number {
  let value = 0;
  for (let i = Math.max(0, width - 4); i < width; i++) value = value * 256 + (data[pos + i] ?? 0);
  return value;
}

function isZeroKey(data: Uint8Array, pos: number, size: number): boolean {
  for (let i = 0; i < size; i++) if (data[pos + i] !== 0) return false;
  return true;
}

/**
 * The index's footer, described on the console for the first few of a session; null,
 * with a warning that shows the data's tail, when there is no valid footer.
 */
export function readCdnFooter(data: Uint8Array, ordinal: number, log: IndexLog): CdnFooter | null {
  const footer = parseCdnFooter(data);
  if (footer === null) {
    const tail = bytesToHex(data, Math.max(0, data.length - TAIL_SHOWN), Math.min(TAIL_SHOWN, data.length));
    console.warn(`[INDEX] Archive #${ordinal}: footer parse failed, buf.length=${data.length}, last bytes: ${tail}`);
    return null;
  }
  if (log.indexLogCount < FOOTERS_LOGGED) {
    console.info(
      `[INDEX] Archive #${ordinal}: ekeySize=${footer.ekeySize} offBytes=${footer.fileOffsetBytes} szBytes=${footer.fileSizeBytes} ` +
        `chkSz=${footer.checksumSize} entries=${footer.entryCount} blockSz=${footer.blockSize}`,
    );
    log.indexLogCount++;
  }
  return footer;
}

const recordLengthOf = (footer: CdnFooter) => footer.ekeySize + footer.fileSizeBytes + footer.fileOffsetBytes;

/** The footer's record count, but no more than the data can hold: a footer may claim billions. */
export function cdnRecordsHeld(data: Uint8Array, footer: CdnFooter): number {
  return Math.min(footer.entryCount, Math.floor(data.length / recordLengthOf(footer)));
}

/** Calls `run` with the start and the record count of each block that the walk reads, in order. */
function forEachBlock(footer: CdnFooter, length: number, run: (blockStart: number, records: number) => void): void {
  const recordLength = recordLengthOf(footer);
  const perBlock = Math.floor(footer.blockSize / recordLength);
  let read = 0;
  for (let blockStart = 0; read < footer.entryCount; blockStart += footer.blockSize) {
    if (blockStart + recordLength > length) break;
    const records = Math.min(perBlock, footer.entryCount - read);
    run(blockStart, records);
    read += records;
  }
}

/**
 * Calls `visit` for every record whose key is not all zero bytes, in the order of the
 * index. A record whose key runs past the end of the data fails the walk before the
 * first visit, so that a broken index gives nothing.
 */
export function forEachCdnRecord(data: Uint8Array, footer: CdnFooter, visit: CdnRecordVisitor): void {
  const { ekeySize, fileSizeBytes, fileOffsetBytes } = footer;
  const recordLength = recordLengthOf(footer);
  // Records of a block lie in order: only a block's last one can be the first to run past the end.
  forEachBlock(footer, data.length, (blockStart, records) => {
    if (blockStart + (records - 1) * recordLength + ekeySize <= data.length) return;
    let pos = blockStart;
    while (pos + ekeySize <= data.length) pos += recordLength;
    throw new Error(`Archive index record at ${pos} runs past the end of the data (${data.length} bytes)`);
  });
  forEachBlock(footer, data.length, (blockStart, records) => {
    const end = blockStart + records * recordLength;
    for (let pos = blockStart; pos < end; pos += recordLength) {
      if (isZeroKey(data, pos, ekeySize)) continue;
      visit(pos, readField(data, pos + ekeySize, fileSizeBytes), readField(data, pos + ekeySize + fileSizeBytes, fileOffsetBytes));
    }
  });
}

/** The members of an index with a valid footer by full EKey hex; of two records of one key the later counts. */
export function cdnIndexMembers(data: Uint8Array, footer: CdnFooter): Map<string, ArchiveMember> {
  const members = new Map<string, ArchiveMember>();
  forEachCdnRecord(data, footer, (keyStart, size, offset) => members.set(bytesToHex(data, keyStart, footer.ekeySize), { offset, size }));
  return members;
}

/** Members of one archive by full EKey hex; an index without a valid footer gives an empty map. */
export function parseCdnIndex(data: Uint8Array, ordinal: number, log: IndexLog): Map<string, ArchiveMember> {
  const footer = readCdnFooter(data, ordinal, log);
  return footer === null ? new Map() : cdnIndexMembers(data, footer);
}
