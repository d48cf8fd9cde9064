// Encoding manifests: a 22-byte "EN" header, an encoding-spec block, a page index
// (32 bytes a page), then CKey pages of fixed size holding records
// [key count][5-byte content size][CKey][EKeys...], zero-padded to the page's end.
import { ascii, concat, putUintBE, u16be, u32be, u8 } from './bytes.ts';
import { md5 } from './blte.ts';

export interface EncodingRecord {
  ckey: Uint8Array; // 16 bytes
  ekeys: readonly Uint8Array[]; // 16 bytes each, at least one
  contentSize: number;
}

const PAGE_KIB = 4;
const ESPEC = ascii('n\0z\0b:{256K*=z,*=n}\0');

export function writeEncodingManifest(records: Iterable<EncodingRecord>): Uint8Array {
  const pageSize = PAGE_KIB * 1024;
  const pages: Uint8Array[] = [];
  let page = new Uint8Array(pageSize);
  let at = 0;
  let firstKey: Uint8Array | null = null;
  const index: Uint8Array[] = [];
  const closePage = () => {
    index.push(concat([firstKey ?? new Uint8Array(16), md5(page)]));
    pages.push(page);
    page = new Uint8Array(pageSize);
    at = 0;
    firstKey = null;
  };
  for (const r of records) {
    const length = 1 + 5 + 16 + 16 * r.ekeys.length;
    if (at + length > pageSize) closePage();
    firstKey ??= r.ckey;
    page[at] = r.ekeys.length;
    putUintBE(page, at + 1, r.contentSize, 5);
    page.set(r.ckey, at + 6);
    r.ekeys.forEach((e, i) => page.set(e, at + 22 + 16 * i));
    at += length;
  }
  if (at > 0 || pages.length === 0) closePage();
  const header = concat([
    ascii('EN'),
    u8(1), // version
    u8(16), // CKey size
    u8(16), // EKey size
    u16be(PAGE_KIB),
    u16be(PAGE_KIB),
    u32be(pages.length),
    u32be(0), // no EKey-spec pages
    u8(0),
    u32be(ESPEC.length),
  ]);
  return concat([header, ESPEC, ...index, ...pages]);
}
