// Reader of the encoding manifest: content key to encoding key, both as 18-digit prefixes.
import { readU16BE, readU32BE } from '../bytes/bytes.ts';
import { HexKeyMap } from '../bytes/hexKeyMap.ts';

const HEADER_SIZE = 22;
const PAGE_INDEX_ENTRY = 32;

/** Short CKey to the short form of its first EKey; empty for a wrong magic or version. */
export function parseEncodingManifest(data: Uint8Array): HexKeyMap {
  if (data[0] !== 0x45 || data[1] !== 0x4e || data[2] !== 1) return new HexKeyMap(9, 9);
  const ckeySize = data[3] ?? 0;
  const ekeySize = data[4] ?? 0;
  const pageSize = readU16BE(data, 5) * 1024;
  const pageCount = readU32BE(data, 9);
  const specLength = readU32BE(data, 18);
  const minRecord = 6 + ckeySize + ekeySize;
  const mostRecords = Math.min(pageCount * Math.floor(pageSize / minRecord), Math.floor(data.length / minRecord));
  const map = new HexKeyMap(Math.min(ckeySize, 9), Math.min(ekeySize, 9), mostRecords);
  // No page can hold a record: every page would be skipped.
  if (pageSize < minRecord) return map;

  let pageStart = HEADER_SIZE + specLength + PAGE_INDEX_ENTRY * pageCount;
  for (let page = 0; page < pageCount; page++) {
    const pageEnd = pageStart + pageSize;
    let pos = pageStart;
    while (pos + minRecord <= pageEnd) {
      const keyCount = data[pos];
      if (keyCount === 0) break;
      const ckeyStart = pos + 6;
      const ekeyStart = ckeyStart + ckeySize;
      if (keyCount === undefined || ekeyStart + ekeySize > data.length) {
        throw new Error(`Encoding manifest record at ${pos} runs past the end of the data (${data.length} bytes)`);
      }
      map.setBytes(data, ckeyStart, data, ekeyStart);
      pos = ekeyStart + keyCount * ekeySize;
    }
    pageStart = pageEnd;
  }
  map.trim();
  return map;
}
