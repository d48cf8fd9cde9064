// Writes CDN objects where the server finds them: <dir>/cdn/<cdnPath>/<kind>/ab/cd/<key>,
// and fills archives (data object plus ".index") one after another.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { concat, hex } from './formats/bytes.ts';
import { md5 } from './formats/blte.ts';
import { writeArchiveIndex, type ArchiveMember } from './formats/archive-index.ts';

export interface ArchivePlace {
  archive: string;
  offset: number;
  size: number;
}

export class CdnStore {
  readonly archives: string[] = [];
  private pending: { bytes: Uint8Array; member: ArchiveMember; place: ArchivePlace }[] = [];
  private pendingSize = 0;

  constructor(
    private readonly root: string,
    private readonly membersPerArchive: number,
  ) {}

  private write(kind: 'config' | 'data', name: string, bytes: Uint8Array | string): void {
    const folder = join(this.root, kind, name.slice(0, 2), name.slice(2, 4));
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, name), bytes);
  }

  /** A configuration, named by the MD5 of its text. */
  config(text: string): string {
    const key = hex(md5(Buffer.from(text, 'utf8')));
    this.write('config', key, text);
    return key;
  }

  /** A loose data object under its EKey. */
  loose(ekey: string, bytes: Uint8Array): void {
    this.write('data', ekey, bytes);
  }

  /**
   * Adds an encoded object to the archive being filled. Its place is final once the
   * archive is closed (when it is full, or by `closeArchive`).
   */
  addToArchive(ekey: Uint8Array, bytes: Uint8Array): ArchivePlace {
    const place = { archive: '', offset: this.pendingSize, size: bytes.length };
    this.pending.push({ bytes, member: { ekey, offset: this.pendingSize, size: bytes.length }, place });
    this.pendingSize += bytes.length;
    if (this.pending.length >= this.membersPerArchive) this.closeArchive();
    return place;
  }

  closeArchive(): void {
    if (this.pending.length === 0) return;
    const index = writeArchiveIndex(this.pending.map((p) => p.member));
    const key = hex(md5(index.subarray(index.length - 28)));
    this.write('data', key, concat(this.pending.map((p) => p.bytes)));
    this.write('data', `${key}.index`, index);
    for (const p of this.pending) p.place.archive = key;
    this.archives.push(key);
    this.pending = [];
    this.pendingSize = 0;
  }
}
