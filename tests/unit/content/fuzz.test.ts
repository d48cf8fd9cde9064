// Random, truncated and mutated inputs for every binary reader: each must end, and
// fail only with the failures its format allows.
import { readFileSync } from 'node:fs';
import { describe, expect, it, vi } from 'vitest';
import {
  decodeBlte,
  parseCdnIndex,
  parseDownloadManifest,
  parseEncodingManifest,
  parseIndexListfile,
  parseKeyValueConfig,
  parsePsvTable,
  TvfsParser,
} from '../../../ui/content/index.ts';
import {
  blteChunks,
  blteSingle,
  bytes,
  downloadManifest,
  encodingManifest,
  folder,
  index,
  key,
  node,
  record,
  spans,
  tvfs,
  zlib,
} from './build.ts';
import { int, random, randomBytes, variants } from './damaged.ts';

/**
 * Runs `read` on every input; a throw must be an Error whose message `allowed` accepts.
 * Gives the set of failure texts seen, so that a test can tell its inputs reach them.
 */
function expectOnlyAllowedFailures(inputs: Uint8Array[], read: (data: Uint8Array) => unknown, allowed: (message: string) => boolean) {
  const unexpected: string[] = [];
  const seen = new Set<string>();
  for (const input of inputs) {
    try {
      read(input);
    } catch (error) {
      const message = error instanceof Error ? error.message : `non-error ${String(error)}`;
      if (!(error instanceof Error) || !allowed(message)) unexpected.push(message);
      seen.add(message.replace(/\d+/g, 'N'));
    }
  }
  expect(unexpected).toEqual([]);
  return seen;
}

const zlibMessages = new Set(
  ['inflate.js', 'inffast.js'].flatMap((file) =>
    [...readFileSync(`node_modules/pako/lib/zlib/${file}`, 'utf8').matchAll(/strm\.msg = '([^']+)'/g)].map((m) => m[1]),
  ),
);
zlibMessages.add('need dictionary');

describe('readers on damaged input', () => {
  it("decodeBlte fails only with its own texts or zlib's", () => {
    const containers = [
      blteChunks(['N', 'plain'], ['Z', zlib('compressed '.repeat(20))], ['E', 'secret']),
      blteSingle('Z', zlib(randomBytes(300))),
    ];
    const allowed = (m: string) =>
      m === 'Not a BLTE file' ||
      /^BLTE chunk at offset \d+ has no mode byte$/.test(m) ||
      /^Unsupported BLTE mode: 0x[0-9a-f]{1,2}$/.test(m) ||
      m === 'BLTE zlib chunk ends before its stream' ||
      zlibMessages.has(m);
    const seen = new Set(containers.flatMap((container) => [...expectOnlyAllowedFailures(variants(container), decodeBlte, allowed)]));
    expect(seen.size).toBeGreaterThan(4);
  });

  it('TvfsParser fails only on its signature, a CKey past the end, or nesting', () => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    const manifest = tvfs({
      ekeySize: 9,
      flags: 1,
      pathTable: bytes(folder('dir', bytes(node('a', 0, true), node('b', 10, true))), node('c\\d', 0)),
      vfsTable: bytes(
        spans([
          [5, 0],
          [6, 18],
        ]),
        spans([[7, 18]]),
      ),
      cftTable: bytes(key(1, 9), key(2, 9), key(3, 9), key(4, 9)),
    });
    const allowed = (m: string) =>
      /^Bad TVFS signature: 0x[0-9a-f]+$/.test(m) || /content key .* runs past the end/.test(m) || /nested deeper/.test(m);
    const seen = expectOnlyAllowedFailures(variants(manifest, 600), (data) => new TvfsParser(data, new Set()).collectFiles(), allowed);
    expect(seen.size).toBeGreaterThan(1);
    vi.restoreAllMocks();
  });

  it('parseEncodingManifest fails only on a record past the end of the data', () => {
    const manifest = encodingManifest([[record(key(1), key(2), key(3)), record(key(4), key(5))], [record(key(6), key(7))]]);
    const seen = expectOnlyAllowedFailures(variants(manifest), parseEncodingManifest, (m) => /record at \d+ runs past the end/.test(m));
    expect(seen.size).toBeGreaterThan(0);
  });

  it('parseDownloadManifest never fails', () => {
    const manifest = downloadManifest(3, [key(1), key(2), key(3)], { checksum: true, flagBytes: 2 });
    expectOnlyAllowedFailures(variants(manifest), parseDownloadManifest, () => false);
  });

  it('parseCdnIndex fails only on a record key past the end of the data', () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(console, 'info').mockImplementation(() => {});
    const archive = index(
      [
        [key(1), 10, 0],
        [key(2), 20, 10],
        [key(3), 30, 30],
      ],
      { blockKiB: 1 },
    );
    // Mutate the footer far more often than the records.
    const tailMutations = Array.from({ length: 300 }, () => {
      const copy = archive.slice();
      copy[copy.length - 1 - int(24)] = int(256);
      return copy;
    });
    const seen = expectOnlyAllowedFailures(
      [...variants(archive), ...tailMutations],
      (data) => parseCdnIndex(data, 0, { indexLogCount: 0 }),
      (m) => /record at \d+ runs past the end/.test(m),
    );
    expect(seen.size).toBeGreaterThan(0);
    vi.restoreAllMocks();
  });

  it('the text readers never fail', () => {
    const texts = Array.from({ length: 300 }, () =>
      new TextDecoder().decode(randomBytes(int(300)).map((b) => (random() < 0.3 ? '|:\n\r= #'.charCodeAt(int(7)) : b))),
    );
    for (const text of texts) {
      expect(() => [parsePsvTable(text), parseKeyValueConfig(text), parseIndexListfile(text)]).not.toThrow();
    }
  });
});
