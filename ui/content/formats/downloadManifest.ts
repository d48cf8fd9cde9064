// Reader of the download manifest: short EKey to full EKey.
import { readU16BE, readU32BE } from '../bytes/bytes.ts';
import { HexKeyMap } from '../bytes/hexKeyMap.ts';

const DL_MAGIC = 0x444c;

/** Short EKey to full EKey; a wrong magic gives an empty map, a short file the whole entries it holds. */
export function parseDownloadManifest(data: Uint8Array): HexKeyMap {
  if (readU16BE(data, 0) !== DL_MAGIC) return HexKeyMap.keyedByValuePrefix(9, 16);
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
  const entries = Math.max(0, Math.min(entryCount, Math.floor((data.length - pos) / entryLength)));
  // The key is the EKey's prefix, the value the whole EKey: both start at the entry.
  const map = HexKeyMap.keyedByValuePrefix(9, ekeySize, entries);
  for (let read = 0; read < entries; read++) {
    map.setValue(data, pos);
    pos += entryLength;
  }
  return map;
}
