// Writes one product's files and manifests to its CDN folder, and keeps the list of
// objects that its encoding and download manifests name.
import { join } from 'node:path';
import { writeFileSync } from 'node:fs';
import { ByteWriter, hex } from './formats/bytes.ts';
import { decodedContent, encodeBlte, md5, type BlteChunk } from './formats/blte.ts';
import type { DownloadEntry } from './formats/download.ts';
import type { EncodingRecord } from './formats/encoding.ts';
import type { TvfsFile } from './formats/tvfs.ts';
import { CdnStore } from './cdn-store.ts';
import type { SampleFile } from './expectation.ts';
import { chunksFor, type PlannedFile } from './files.ts';
import { SAMPLE_PRODUCTS, type SampleProduct } from './layout.ts';
import type { Random } from './random.ts';

export interface WrittenFile {
  plan: PlannedFile;
  ckey: Uint8Array;
  ekey: Uint8Array;
  decoded: Uint8Array;
}

/** Keeps what the encoding and download manifests list, in the order written, in flat buffers. */
class Ledger {
  private readonly keys = new ByteWriter(); // CKey, EKey, and a second EKey or zeros, per record
  private readonly sizes: number[] = []; // content size, encoded size, per record
  count = 0;

  /** Every tenth record lists a second EKey, which readers pass over. */
  add(ckey: Uint8Array, ekey: Uint8Array, contentSize: number, encodedSize: number, random: Random): void {
    this.keys
      .bytes(ckey)
      .bytes(ekey)
      .bytes(this.count % 10 === 9 ? random.bytes(16) : ZERO_KEY);
    this.sizes.push(contentSize, encodedSize);
    this.count++;
  }

  *encoding(): Iterable<EncodingRecord> {
    const keys = this.keys.result();
    for (let i = 0; i < this.count; i++) {
      const at = i * 48;
      const ekeys = i % 10 === 9 ? [keys.subarray(at + 16, at + 32), keys.subarray(at + 32, at + 48)] : [keys.subarray(at + 16, at + 32)];
      yield { ckey: keys.subarray(at, at + 16), ekeys, contentSize: this.sizes[2 * i] };
    }
  }

  /** The first `count` records' EKeys, as the download manifest lists them. */
  *download(count: number): Iterable<DownloadEntry> {
    const keys = this.keys.result();
    for (let i = 0; i < count; i++) yield { ekey: keys.subarray(i * 48 + 16, i * 48 + 32), size: this.sizes[2 * i + 1] };
  }
}

const ZERO_KEY = new Uint8Array(16);

export class ProductWriter {
  readonly ledger = new Ledger();
  readonly store: CdnStore;

  /**
   * `decodedDir`, when given, receives each file's decoded bytes under its CKey,
   * so that tests can compare what a download gives back.
   */
  constructor(
    dir: string,
    readonly product: SampleProduct,
    membersPerArchive: number,
    private readonly random: Random,
    private readonly decodedDir?: string,
  ) {
    this.store = new CdnStore(join(dir, 'cdn', SAMPLE_PRODUCTS[product].cdnPath), membersPerArchive);
  }

  /** Encodes a file and puts its object where its placement says. */
  writeFile(plan: PlannedFile): WrittenFile {
    const chunks = chunksFor(plan.content, plan.style);
    const encoded = encodeBlte(chunks);
    const ckey = md5(plan.content);
    const ekey = md5(encoded);
    if (plan.placement === 'archive') this.store.addToArchive(ekey, encoded);
    if (plan.placement === 'loose') this.store.loose(hex(ekey), encoded);
    if (plan.placement !== 'none') this.ledger.add(ckey, ekey, plan.content.length, encoded.length, this.random);
    const decoded = decodedContent(chunks);
    if (this.decodedDir) writeFileSync(join(this.decodedDir, hex(ckey)), decoded);
    return { plan, ckey, ekey, decoded };
  }

  /** A whole manifest as a loose object: the value pair "<ckey> <ekey>" of a configuration. */
  writeManifest(content: Uint8Array, listed = true): { ckey: string; ekey: string; pair: string; sizes: string } {
    const step = 64 * 1024;
    const chunks: BlteChunk[] = [];
    for (let at = 0; at < content.length || chunks.length === 0; at += step) {
      chunks.push({ mode: chunks.length % 4 === 0 ? 'Z' : 'N', plain: content.subarray(at, at + step) });
    }
    const encoded = encodeBlte(chunks, { table: chunks.length > 1 });
    const ckey = md5(content);
    const ekey = md5(encoded);
    if (listed) {
      this.store.loose(hex(ekey), encoded);
      this.ledger.add(ckey, ekey, content.length, encoded.length, this.random);
    }
    return {
      ckey: hex(ckey),
      ekey: hex(ekey),
      pair: `${hex(ckey)} ${hex(ekey)}`,
      sizes: `${content.length} ${encoded.length}`,
    };
  }
}

export function tvfsFileOf(path: string, file: WrittenFile, random: Random): TvfsFile {
  const spans = [{ ekey: file.ekey, ckey: file.ckey, size: file.plan.content.length }];
  if (file.plan.extraSpan) spans.push({ ekey: random.bytes(16), ckey: random.bytes(16), size: file.plan.extraSpan });
  return { path, spans };
}

export function expectedOf(path: string, file: WrittenFile): SampleFile {
  return {
    path,
    size: file.plan.content.length + (file.plan.extraSpan ?? 0),
    ekey: hex(file.ekey).slice(0, 18),
    ckey: hex(file.ckey),
    placement: file.plan.placement,
    encrypted: file.plan.style === 'encrypted',
    listfileOnly: false,
    decodedSize: file.decoded.length,
  };
}
