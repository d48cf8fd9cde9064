// The sample CDN for tests and benchmarks.
//
//   const cdn = await startSampleCdn();            // small sample, seed 1
//   cdn.url                                         // http://127.0.0.1:PORT: use as http_proxy
//   cdn.build('w3', 'main')                         // what the generator wrote for a build:
//                                                   //   buildName, fileCount, totalSize, files[]
//   await cdn.decoded(file)                         // the bytes a download of that file gives back
//   await cdn.requests()                            // requests the server answered so far
//   await cdn.stop()
//
// Products `w3` (root listfile "index") and `wow` (sub-manifests); regions us and cn
// serve build "main", eu build "alt", kr answers 503 (see `failingRegionRequests`).
// CDN hosts, in order: a refusing 127.0.0.1 port, a host that answers 404 for some
// objects, a complete host (`hosts: 'complete'` lists the last alone). The sample's
// media files lie in the w3 tree under "media/". Layout details: tools/sample-cdn/layout.ts
// and the comment at the top of tools/sample-cdn/generate.ts.
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { SampleBuild, SampleExpectation, SampleFile, Scale } from '../../tools/sample-cdn/expectation.ts';
import { ensureSample } from '../../tools/sample-cdn/sample.ts';
import type { LoggedRequest } from '../../tools/sample-cdn/server.ts';
import type { SampleProduct } from '../../tools/sample-cdn/layout.ts';
import { spawnAnnounced } from './process.ts';

export type { SampleBuild, SampleFile, LoggedRequest };

export interface SampleCdnOptions {
  scale?: Scale;
  seed?: number;
  hosts?: 'fallback' | 'complete';
  /** Files of the large `wow` build (a multiple of 20; 1,000,000 by default). */
  files?: number;
  /** More files of the large `wow` build, all below one folder (`BIG_FOLDER`), a tenth of them loose; none by default. */
  bigFolder?: number;
  /** How many requests the failing region (kr) answers with 503 before it serves; all by default. */
  failingRegionRequests?: number;
}

export interface SampleCdn {
  url: string;
  /** The CDN hosts as the cdns table lists them. */
  cdnHosts: string[];
  dir: string;
  expected: SampleExpectation;
  build(product: SampleProduct, build: 'main' | 'alt'): SampleBuild;
  /** Bytes that downloading `file` gives back (small scale only). */
  decoded(file: SampleFile): Promise<Uint8Array>;
  requests(): Promise<LoggedRequest[]>;
  clearRequests(): Promise<void>;
  stop(): Promise<void>;
}

const root = fileURLToPath(new URL('../..', import.meta.url));

export async function startSampleCdn(options: SampleCdnOptions = {}): Promise<SampleCdn> {
  const scale = options.scale ?? 'small';
  const seed = options.seed ?? 1;
  // Generated here, so that the expectations and what the server serves are one sample.
  const sample = ensureSample(scale, seed, options.files, options.bigFolder);
  const args = ['--import', 'tsx', join(root, 'tools/sample-cdn/main.ts'), '--dir', sample.dir, '--hosts', options.hosts ?? 'fallback'];
  if (options.failingRegionRequests !== undefined) args.push('--failing-region-requests', String(options.failingRegionRequests));
  const server = await spawnAnnounced(process.execPath, args, /^(http:\/\/127\.0\.0\.1:\d+)\n(?:.*\n)*?cdn hosts: (.*)\n/m, { cwd: root });
  const url = server.match[1];
  return {
    url,
    cdnHosts: server.match[2].split(' '),
    dir: sample.dir,
    expected: sample.expected,
    build(product, build) {
      const found = sample.expected.builds.find((b) => b.product === product && b.build === build);
      if (!found) throw new Error(`no build ${product} ${build} in the sample`);
      return found;
    },
    async decoded(file) {
      return new Uint8Array(await readFile(join(sample.dir, 'decoded', file.ckey)));
    },
    async requests() {
      return (await (await fetch(`${url}/__sample/log`)).json()) as LoggedRequest[];
    },
    async clearRequests() {
      await fetch(`${url}/__sample/log`, { method: 'DELETE' });
    },
    stop: server.stop,
  };
}
