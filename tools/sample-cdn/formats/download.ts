// Download manifests: "DL", a version that fixes the header length (11 bytes for
// version 1, 12 for 2, 16 for 3 and later), fixed-length entries, then tags.
import { ascii, concat, putUintBE, u16be, u32be, u8 } from './bytes.ts';

export interface DownloadEntry {
  ekey: Uint8Array; // 16 bytes
  size: number; // stored size of the object
}

export interface DownloadTag {
  name: string;
  type: number;
  /** Whether the entry at this index carries the tag. */
  carries: (index: number) => boolean;
}

export function writeDownloadManifest(
  version: 1 | 2 | 3,
  count: number,
  entries: Iterable<DownloadEntry>,
  tags: readonly DownloadTag[],
  options: { checksums?: boolean; flagBytes?: number } = {},
): Uint8Array {
  const checksums = options.checksums ?? false;
  const flagBytes = version >= 2 ? (options.flagBytes ?? 0) : 0;
  const header = [ascii('DL'), u8(version), u8(16), u8(checksums ? 1 : 0), u32be(count), u16be(tags.length)];
  if (version >= 2) header.push(u8(flagBytes));
  if (version >= 3) header.push(u8(0), new Uint8Array(3)); // base priority and reserved bytes
  const entryLength = 16 + 5 + 1 + (checksums ? 4 : 0) + flagBytes;
  const body = new Uint8Array(count * entryLength);
  let i = 0;
  for (const e of entries) {
    const at = i * entryLength;
    body.set(e.ekey, at);
    putUintBE(body, at + 16, e.size, 5);
    body[at + 21] = i % 3; // priority
    if (checksums) putUintBE(body, at + 22, (i * 2654435761) >>> 0, 4);
    for (let f = 0; f < flagBytes; f++) body[at + 22 + (checksums ? 4 : 0) + f] = (i >> (8 * f)) & 0xff;
    i++;
  }
  const tagParts = tags.map((t) => {
    const bitmap = new Uint8Array(Math.ceil(count / 8));
    for (let m = 0; m < count; m++) if (t.carries(m)) bitmap[m >> 3] |= 0x80 >> (m & 7);
    return concat([ascii(t.name), u8(0), u16be(t.type), bitmap]);
  });
  return concat([...header, body, ...tagParts]);
}
