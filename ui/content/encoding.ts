// Reader of the encoding manifest: content key to encoding key, both as 18-digit prefixes.
import { keyPrefixAt, readU16BE, readU32BE } from './bytes.ts';

const HEADER_SIZE = 22;
const PAGE_INDEX_ENTRY = 32;

/** Short CKey to the short form of its first EKey; empty for a wrong magic or version. */
export function parseEncodingManifest(data: Uint8Array): Map<string, string> {
  const map = new Map<string, string>();
  if (data[0] !== 0x45 || data[1] !== 0x4e || data[2] !== 1) return map;
  const ckeySize = data[3] ?? 0;
  const ekeySize = data[4] ?? 0;
  const pageSize = readU16BE(data, 5) * 1024;
  const pageCount = readU32BE(data, 9);
  const specLength = readU32BE(data, 18);
  const minRecord = 6 + ckeySize + ekeySize;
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
      map.set(keyPrefixAt(data, ckeyStart, ckeySize), keyPrefixAt(data, ekeyStart, ekeySize));
      pos = ekeyStart + keyCount * ekeySize;
    }
    pageStart = pageEnd;
  }
  return map;
}
