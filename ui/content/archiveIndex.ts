// Reader of CDN archive indexes: blocks of fixed-size records, then a footer.
import { bytesToHex, readU32LE } from './bytes.ts';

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

/** Members of one archive by full EKey hex; an index without a valid footer gives an empty map. */
export function parseCdnIndex(data: Uint8Array, ordinal: number, log: IndexLog): Map<string, ArchiveMember> {
  const members = new Map<string, ArchiveMember>();
  const footer = parseCdnFooter(data);
  if (footer === null) {
    const tail = bytesToHex(data, Math.max(0, data.length - TAIL_SHOWN), Math.min(TAIL_SHOWN, data.length));
    console.warn(`[INDEX] Archive #${ordinal}: footer parse failed, buf.length=${data.length}, last bytes: ${tail}`);
    return members;
  }
  const { ekeySize, fileSizeBytes, fileOffsetBytes, entryCount, blockSize } = footer;
  if (log.indexLogCount < FOOTERS_LOGGED) {
    console.info(
      `[INDEX] Archive #${ordinal}: ekeySize=${ekeySize} offBytes=${fileOffsetBytes} szBytes=${fileSizeBytes} ` +
        `chkSz=${footer.checksumSize} entries=${entryCount} blockSz=${blockSize}`,
    );
    log.indexLogCount++;
  }
  const recordLength = ekeySize + fileSizeBytes + fileOffsetBytes;
  const perBlock = Math.floor(blockSize / recordLength);
  let read = 0;
  for (let blockStart = 0; read < entryCount; blockStart += blockSize) {
    if (blockStart + recordLength > data.length) break;
    const inBlock = Math.min(perBlock, entryCount - read);
    for (let r = 0; r < inBlock; r++) {
      const pos = blockStart + r * recordLength;
      if (pos + ekeySize > data.length) {
        throw new Error(`Archive index record at ${pos} runs past the end of the data (${data.length} bytes)`);
      }
      if (isZeroKey(data, pos, ekeySize)) continue;
      const size = readField(data, pos + ekeySize, fileSizeBytes);
      const offset = readField(data, pos + ekeySize + fileSizeBytes, fileOffsetBytes);
      members.set(bytesToHex(data, pos, ekeySize), { offset, size });
    }
    read += inBlock;
  }
  return members;
}
