// The yardstick for folder downloads: curl fetching the same objects (URL and byte range),
// eight transfers at a time, through the sample CDN's proxy, each written to a file of its own.
import { execFile } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import type { LoggedRequest } from '../tests/support/sampleCdn.ts';

const run = promisify(execFile);

export interface CurlTransfer {
  url: string;
  /** First and last byte, both included; the whole object when left out. */
  range?: { first: number; last: number };
}

/** Data objects (archive ranges and loose objects) the sample CDN answered, archive indexes left out. */
export function objectTransfers(log: readonly LoggedRequest[]): CurlTransfer[] {
  return log
    .filter((r) => r.path.includes('/data/') && !r.path.endsWith('.index') && r.status >= 200 && r.status < 300)
    .map((r) => {
      const bounds = r.range ? /^bytes=(\d+)-(\d+)$/.exec(r.range) : null;
      return { url: `http://${r.host}${r.path}`, range: bounds ? { first: Number(bounds[1]), last: Number(bounds[2]) } : undefined };
    });
}

/** Fetches every transfer with curl --parallel, 8 at once, through `proxy`; gives the time and the bytes written. */
export async function parallelCurl(transfers: readonly CurlTransfer[], proxy: string): Promise<{ ms: number; bytes: number }> {
  const work = mkdtempSync(join(tmpdir(), 'quillfern-parallel-curl-'));
  try {
    // Each transfer is an operation of its own ("next"): a range given once would hold for every URL.
    const config = transfers
      .map((t, i) => {
        const range = t.range ? `range = "${t.range.first}-${t.range.last}"\n` : '';
        return `url = "${t.url}"\n${range}output = "${work}/out/${i}"\ncreate-dirs\nsilent\nwrite-out = "%{http_code} %{size_download} %{url}\\n"\n`;
      })
      .join('next\n');
    const configFile = join(work, 'curl.config');
    writeFileSync(configFile, config);
    const started = performance.now();
    const { stdout } = await run('curl', ['--parallel', '--parallel-max', '8', '--config', configFile], {
      env: { ...process.env, http_proxy: proxy, no_proxy: '127.0.0.1,localhost' },
      maxBuffer: 64 * 1024 * 1024,
    });
    const ms = performance.now() - started;
    const lines = stdout.split('\n').filter((line) => line !== '');
    const failed = lines.filter((line) => !/^2\d\d /.test(line));
    if (failed.length > 0 || lines.length !== transfers.length) {
      throw new Error(
        `curl finished ${lines.length - failed.length} of ${transfers.length} transfers, e.g. ${failed.slice(0, 3).join('; ')}`,
      );
    }
    return { ms, bytes: lines.reduce((sum, line) => sum + Number(line.split(' ')[1]), 0) };
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}
