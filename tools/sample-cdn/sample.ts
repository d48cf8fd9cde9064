// Samples on disk: generated once per scale, seed and fingerprint of the generator
// and the media, under tools/sample-cdn/out/, and reused after that.
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readdirSync, readFileSync, renameSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { SampleExpectation, Scale } from './expectation.ts';
import { MEDIA_DIR } from './files.ts';
import { generateSample, LARGE_FILES } from './generate.ts';

const here = dirname(fileURLToPath(import.meta.url));
export const OUT_DIR = join(here, 'out');

export interface Sample {
  dir: string;
  expected: SampleExpectation;
}

const STALE_MS = 30 * 60 * 1000;

/** A sample generated before, from its folder. */
export function loadSample(dir: string): Sample {
  return { dir, expected: JSON.parse(readFileSync(join(dir, 'expected.json'), 'utf8')) as SampleExpectation };
}

function fingerprint(scale: Scale, seed: number): string {
  const hash = createHash('sha256').update(`${scale}:${seed}\n`);
  const sources = [here, join(here, 'formats')];
  for (const folder of sources) {
    for (const name of readdirSync(folder).sort()) {
      if (name.endsWith('.ts')) hash.update(name).update(readFileSync(join(folder, name)));
    }
  }
  const walk = (folder: string) => {
    if (!existsSync(folder)) return;
    for (const name of readdirSync(folder).sort()) {
      const full = join(folder, name);
      const st = statSync(full);
      if (st.isDirectory()) walk(full);
      else hash.update(`${relative(MEDIA_DIR, full)}\n`).update(readFileSync(full));
    }
  };
  walk(MEDIA_DIR);
  return hash.digest('hex').slice(0, 12);
}

/**
 * The sample for a scale and seed: generated under OUT_DIR on first use and
 * reused while neither the generator nor the media change. Safe when several
 * processes ask at once: each writes a folder of its own and the first rename wins.
 * A large sample may hold `bigFolder` more files below one big folder.
 */
export function ensureSample(scale: Scale = 'small', seed = 1, largeFiles = LARGE_FILES, bigFolder = 0): Sample {
  if (largeFiles % 20 !== 0 || largeFiles <= 0)
    throw new Error(`a large sample's file count is a positive multiple of 20, not ${largeFiles}`);
  if (!Number.isInteger(bigFolder) || bigFolder < 0 || (bigFolder > 0 && scale !== 'large'))
    throw new Error(`a big folder is a count of files of a large sample, not ${bigFolder}`);
  const sized = scale === 'large' && largeFiles !== LARGE_FILES ? `${scale}${largeFiles}` : scale;
  const kind = bigFolder > 0 ? `${sized}-big${bigFolder}` : sized;
  const name = `${kind}-${seed}-${fingerprint(scale, seed)}`;
  const dir = join(OUT_DIR, name);
  const expectedPath = join(dir, 'expected.json');
  if (!existsSync(expectedPath)) {
    mkdirSync(OUT_DIR, { recursive: true });
    const tmp = join(OUT_DIR, `.tmp-${process.pid}-${Date.now()}-${Math.random().toString(16).slice(2)}`);
    const expected = generateSample(tmp, scale, seed, largeFiles, bigFolder);
    writeFileSync(join(tmp, 'expected.json'), JSON.stringify(expected));
    try {
      renameSync(tmp, dir);
    } catch {
      rmSync(tmp, { recursive: true, force: true });
    }
    // Older samples of the same scale and seed go once nothing is likely to still serve them.
    for (const old of readdirSync(OUT_DIR)) {
      const path = join(OUT_DIR, old);
      if (old.startsWith(`${kind}-${seed}-`) && old !== name && Date.now() - statSync(path).mtimeMs > STALE_MS)
        rmSync(path, { recursive: true, force: true });
    }
  }
  return loadSample(dir);
}
