// The yardstick for a folder download: the same object requests (URL and range) that the
// application made, fetched again by curl, eight at a time, through the same proxy, each
// written to a file of its own.
import { execFile } from 'node:child_process';
import { mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import type { LoggedRequest } from '../../tests/support/sampleCdn.ts';

const run = promisify(execFile);

/** Data objects (archive ranges and loose objects) the server answered, archive indexes left out. */
export function objectRequests(log: readonly LoggedRequest[]): LoggedRequest[] {
  return log.filter((r) => r.path.includes('/data/') && !r.path.endsWith('.index') && r.status >= 200 && r.status < 300);
}

/** Fetches `requests` with curl --parallel (8 at once) through `proxy`; gives the ms it took. */
export async function curlReplay(requests: readonly LoggedRequest[], proxy: string): Promise<number> {
  const work = mkdtempSync(join(tmpdir(), 'quillfern-curl-replay-'));
  try {
    const config = requests
      .map((r, i) => {
        const range = r.range ? `range = "${r.range.replace(/^bytes=/, '')}"\n` : '';
        return `url = "http://${r.host}${r.path}"\n${range}output = "${work}/out/${i}"\n`;
      })
      .join('');
    const configFile = join(work, 'curl.config');
    writeFileSync(configFile, `create-dirs\nsilent\n${config}`);
    const started = performance.now();
    const { stdout } = await run('curl', ['--silent', '--parallel', '--parallel-max', '8', '--write-out', '%{http_code} %{url}\\n', '--config', configFile], {
      env: { ...process.env, http_proxy: proxy, no_proxy: '127.0.0.1,localhost' },
      maxBuffer: 64 * 1024 * 1024,
    });
    const ms = performance.now() - started;
    const failed = stdout.split('\n').filter((line) => line !== '' && !/^2\d\d /.test(line));
    if (failed.length > 0) throw new Error(`curl got ${failed.length} failures, e.g. ${failed.slice(0, 3).join('; ')}`);
    const written = readdirSync(join(work, 'out')).length;
    if (written !== requests.length) throw new Error(`curl wrote ${written} files, not ${requests.length}`);
    return ms;
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}
