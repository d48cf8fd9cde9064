// Reader of the download manifest: short EKey to full EKey.
import { bytesToHex, keyPrefix, readU16BE, readU32BE } from './bytes.ts';

const DL_MAGIC = 0x444c;

/** Short EKey to full EKey; a wrong magic gives an empty map, a short file the whole entries it holds. */
export function parseDownloadManifest(data: Uint8Array): Map<string, string> {
  const map = new Map<string, string>();
  if (readU16BE(data, 0) !== DL_MAGIC) return map;
  const version = data[2] ?? 0;
  const ekeySize = data[3] ?? 0;
  const hasChecksum = (data[4] ?? 0) !== 0;
  const entryCount = readU32BE(data, 5);
  let pos = 11;
  let flagBytes = 0;
  if (version >= 2) {
    flagBytes = data[11] ?? 0;
    pos = 12;
  }
  if (version >= 3) pos += 4;
  const entryLength = ekeySize + 5 + 1 + (hasChecksum ? 4 : 0) + flagBytes;
  for (let read = 0; read < entryCount && pos + entryLength <= data.length; read++) {
    const ekeyHex = ekeySize === 0 ? '' : bytesToHex(data, pos, ekeySize);
    // The prefix shares the full key's characters.
    map.set(keyPrefix(ekeyHex), ekeyHex);
    pos += entryLength;
  }
  return map;
}
