// Planning a sample's files: paths, contents, how each is encoded and where it is placed.
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { BlteChunk } from './formats/blte.ts';
import type { Random } from './random.ts';

export const MEDIA_DIR = join(dirname(fileURLToPath(import.meta.url)), 'media');

/** Where a file's encoded object lies: an archive, loose, nowhere, or named by the download manifest but on no host ("lost"). */
export type Placement = 'archive' | 'loose' | 'none' | 'lost';

export interface PlannedFile {
  path: string;
  content: Uint8Array;
  style: 'plain' | 'zlib' | 'chunked' | 'encrypted';
  placement: Placement;
  extraSpan?: number;
}

export function chunksFor(content: Uint8Array, style: PlannedFile['style']): BlteChunk[] {
  switch (style) {
    case 'plain':
      return [{ mode: 'N', plain: content }];
    case 'zlib':
      return [{ mode: 'Z', plain: content }];
    case 'encrypted': {
      const a = Math.floor(content.length / 3);
      const b = Math.floor((2 * content.length) / 3);
      return [
        { mode: 'N', plain: content.subarray(0, a) },
        { mode: 'E', plain: content.subarray(a, b) },
        { mode: 'Z', plain: content.subarray(b) },
      ];
    }
    case 'chunked': {
      const size = content.length > 512 * 1024 ? 256 * 1024 : Math.max(1, Math.ceil(content.length / 3));
      const chunks: BlteChunk[] = [];
      for (let at = 0, i = 0; at < content.length || i === 0; at += size, i++) {
        chunks.push({ mode: i % 2 ? 'N' : 'Z', plain: content.subarray(at, at + size) });
      }
      return chunks;
    }
  }
}

const WORDS = [
  'footman',
  'grunt',
  'peasant',
  'ruins',
  'banner',
  'forest',
  'crate',
  'ember',
  'frost',
  'glyph',
  'harbor',
  'lantern',
  'meadow',
  'obelisk',
  'quarry',
  'rune',
  'spire',
  'tundra',
  'vault',
  'willow',
];
const EXTENSIONS = ['blp', 'mdx', 'txt', 'wav', 'mp3', 'slk', 'j', 'dds', 'toc', 'xml'];

function contentFor(random: Random, path: string, size: number, style: PlannedFile['style']): Uint8Array {
  if (style === 'plain') {
    const head = Buffer.from(`${path}\n`, 'utf8');
    const out = random.bytes(Math.max(size, head.length));
    out.set(head.subarray(0, out.length));
    return out;
  }
  // Text compresses, as most real content does.
  const lines: string[] = [];
  let length = 0;
  for (let i = 0; length < size; i++) {
    const line = `${path} line ${i} ${random.pick(WORDS)} ${random.below(100000)}\n`;
    lines.push(line);
    length += line.length;
  }
  return Buffer.from(lines.join('').slice(0, size), 'utf8');
}

/**
 * `count` files under `base` with unique lower-case paths. Placements and styles are
 * drawn so that every kind appears: `special` lists the kinds that must be there.
 */
export interface PlanOptions {
  maxSize: number;
  encrypted?: number;
  twoSpan?: number;
  /** Make the last file empty. */
  empty?: boolean;
  /** Share of loose files among the files that `special` leaves (1/8 unless given). */
  looseShare?: number;
  styles?: readonly PlannedFile['style'][];
}

export function planFiles(random: Random, base: string, count: number, special: readonly Placement[], options: PlanOptions): PlannedFile[] {
  const seen = new Set<string>();
  const files: PlannedFile[] = [];
  const placements: Placement[] = [...special];
  const looseShare = options.looseShare ?? 1 / 8;
  while (placements.length < count) placements.push(random.next() / 0x100000000 < looseShare ? 'loose' : 'archive');
  for (let i = placements.length - 1; i > 0; i--) {
    const j = random.below(i + 1);
    [placements[i], placements[j]] = [placements[j], placements[i]];
  }
  const styles = options.styles ?? ['plain', 'zlib', 'chunked'];
  for (let i = 0; i < count; i++) {
    let path: string;
    do {
      const depth = 1 + random.below(3);
      const folders = Array.from({ length: depth }, () => random.pick(WORDS));
      path = `${base}/${folders.join('/')}/${random.pick(WORDS)}-${random.below(1000)}.${random.pick(EXTENSIONS)}`;
    } while (seen.has(path));
    seen.add(path);
    const placement = placements[i];
    const encrypted = i < (options.encrypted ?? 0) && (placement === 'archive' || placement === 'loose');
    const style = encrypted ? 'encrypted' : styles[random.below(styles.length)];
    const size = options.empty && i === count - 1 ? 0 : 24 + random.below(options.maxSize);
    const extraSpan = i >= count - (options.twoSpan ?? 0) && placement === 'archive' ? 1000 + random.below(5000) : undefined;
    files.push({ path, content: contentFor(random, path, size, style), style, placement, extraSpan });
  }
  return files;
}

export function mediaFiles(): PlannedFile[] {
  if (!existsSync(MEDIA_DIR)) return [];
  const out: PlannedFile[] = [];
  const walk = (folder: string) => {
    for (const name of readdirSync(folder).sort()) {
      const full = join(folder, name);
      if (statSync(full).isDirectory()) walk(full);
      else if (!name.endsWith('.ts')) {
        const content = new Uint8Array(readFileSync(full));
        out.push({
          path: `media/${relative(MEDIA_DIR, full).split('\\').join('/')}`,
          content,
          style: content.length > 64 * 1024 ? 'chunked' : 'zlib',
          placement: 'archive',
        });
      }
    }
  };
  walk(MEDIA_DIR);
  return out;
}
