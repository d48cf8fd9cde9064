// The sample CDN's server as a proxy and as a direct server: what it answers for its
// own host names, that it forwards nothing, and how it serves byte ranges.
import { request } from 'node:http';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { isMissingOnPartialHost } from '../../../tools/sample-cdn/layout.ts';
import { startSampleCdn, type SampleCdn } from '../../support/sampleCdn.ts';

interface Answer {
  status: number;
  headers: Record<string, string | string[] | undefined>;
  body: Buffer;
}

/** One GET to the server with `target` as the request line's target (an absolute URL when proxying). */
function get(server: string, target: string, headers: Record<string, string> = {}): Promise<Answer> {
  const { hostname, port } = new URL(server);
  return new Promise((resolve, reject) => {
    const req = request({ host: hostname, port, path: target, headers }, (res) => {
      const chunks: Buffer[] = [];
      res.on('data', (c: Buffer) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode!, headers: res.headers, body: Buffer.concat(chunks) }));
    });
    req.on('error', reject);
    req.end();
  });
}

let cdn: SampleCdn;
let archive: { url: string; path: string; key: string };

beforeAll(async () => {
  cdn = await startSampleCdn();
  const cdnConfig = cdn.build('w3', 'main').cdnConfig;
  const configPath = join(cdn.dir, 'cdn/tpr/w3/config', cdnConfig.slice(0, 2), cdnConfig.slice(2, 4), cdnConfig);
  const keys = /^archives = (.*)$/m.exec(readFileSync(configPath, 'utf8'))![1].split(' ');
  const key = keys.find((k) => isMissingOnPartialHost(k))!;
  const path = `/tpr/w3/data/${key.slice(0, 2)}/${key.slice(2, 4)}/${key}`;
  archive = { url: `http://cdn-complete.quillfern.test${path}`, path, key };
});

afterAll(async () => {
  await cdn?.stop();
});

describe('the sample CDN server', () => {
  it.each([
    {
      target: 'http://us.patch.battle.net:1119/w3/versions',
      status: 200,
      body: /^Region!STRING:0\|BuildConfig!HEX:16\|CDNConfig!HEX:16\|.*\n## seqn = \d+\nus\|[0-9a-f]{32}\|[0-9a-f]{32}\|/,
    },
    {
      target: 'http://eu.patch.battle.net:1119/wow/cdns',
      status: 200,
      body: /^Name!STRING:0\|Path!STRING:0\|Hosts!STRING:0.*\n## seqn = \d+\nus\|tpr\/wow\|127\.0\.0\.1:\d+ cdn-partial\.quillfern\.test cdn-complete\.quillfern\.test\|/,
    },
    { target: 'http://cn.patch.battle.net:1119/w3/cdns', status: 200, body: /\ncn\|tpr\/w3\|/ },
    { target: 'http://kr.patch.battle.net:1119/w3/versions', status: 503 },
    { target: 'http://us.patch.battle.net:1119/hero/versions', status: 404 },
    { target: 'http://us.patch.battle.net:1119/w3/other', status: 404 },
    { target: 'http://example.com/w3/versions', status: 502 },
    { target: 'http://us.patch.battle.net/w3/versions', status: 502 },
    { target: 'http://cdn-complete.quillfern.test/tpr/w3/data/../../../../etc/passwd', status: 404 },
    { target: 'http://cdn-complete.quillfern.test/tpr/w3/data/ab/cd/0123456789abcdef0123456789abcdef', status: 404 },
  ])('answers $target as a proxy with $status', async ({ target, status, body }) => {
    const answer = await get(cdn.url, target);
    expect(answer.status).toBe(status);
    if (body) expect(answer.body.toString('utf8')).toMatch(body);
  });

  it('answers the same to a direct request named by its Host header', async () => {
    const proxied = await get(cdn.url, 'http://eu.patch.battle.net:1119/w3/versions');
    const direct = await get(cdn.url, '/w3/versions', { Host: 'eu.patch.battle.net:1119' });
    expect(direct.status).toBe(200);
    expect(direct.body).toEqual(proxied.body);
    expect((await get(cdn.url, '/w3/versions', { Host: 'kr.patch.battle.net:1119' })).status).toBe(503);
  });

  it('serves an object whole and by byte range, and the partial host lacks some', async () => {
    const whole = await get(cdn.url, archive.url);
    expect(whole.status).toBe(200);
    expect((await get(cdn.url, `http://cdn-partial.quillfern.test${archive.path}`)).status).toBe(404);
    const size = whole.body.length;
    const cases = [
      { range: 'bytes=0-0', status: 206, bytes: whole.body.subarray(0, 1), contentRange: `bytes 0-0/${size}` },
      { range: 'bytes=10-29', status: 206, bytes: whole.body.subarray(10, 30), contentRange: `bytes 10-29/${size}` },
      {
        range: `bytes=${size - 5}-${size + 100}`,
        status: 206,
        bytes: whole.body.subarray(size - 5),
        contentRange: `bytes ${size - 5}-${size - 1}/${size}`,
      },
      { range: `bytes=${size}-${size + 10}`, status: 416, bytes: Buffer.alloc(0), contentRange: `bytes */${size}` },
    ];
    for (const c of cases) {
      const answer = await get(cdn.url, archive.url, { Range: c.range });
      expect({ range: c.range, status: answer.status, contentRange: answer.headers['content-range'] }).toEqual({
        range: c.range,
        status: c.status,
        contentRange: c.contentRange,
      });
      expect(answer.body).toEqual(c.bytes);
    }
  });

  it('lets the failing region recover after the set number of requests', async () => {
    const recovering = await startSampleCdn({ failingRegionRequests: 2 });
    try {
      const statuses = [];
      for (let i = 0; i < 3; i++) statuses.push((await get(recovering.url, 'http://kr.patch.battle.net:1119/w3/versions')).status);
      expect(statuses).toEqual([503, 503, 200]);
    } finally {
      await recovering.stop();
    }
  });
});
