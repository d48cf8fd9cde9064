// The sample CDN's HTTP server on 127.0.0.1. It answers as the patch servers and the
// CDN hosts of layout.ts, both to direct requests (chosen by the Host header) and as
// an HTTP proxy (absolute-URL request lines naming one of those hosts). It never
// forwards a request anywhere: any other host named in a request line gets 502.
//
// Its own address (127.0.0.1:PORT, or an unknown Host header) serves the "us" patch
// server's tables and the complete CDN host's objects, and two test endpoints:
//   GET /__sample/log     the requests seen so far: [{host, path, range, status}]
//   DELETE /__sample/log  forgets them.
import { closeSync, createReadStream, openSync, readFileSync, readSync, statSync } from 'node:fs';
import { createServer, type IncomingMessage, type ServerResponse } from 'node:http';
import { createServer as createNetServer, type AddressInfo } from 'node:net';
import { join } from 'node:path';
import { cdnsTable } from './generate.ts';
import type { Sample } from './sample.ts';
import {
  COMPLETE_HOST,
  FAILING_REGION,
  isMissingOnPartialHost,
  PARTIAL_HOST,
  patchHost,
  REGIONS,
  SAMPLE_PRODUCTS,
  type Region,
  type SampleProduct,
} from './layout.ts';

export interface ServerOptions {
  sample: Sample;
  port?: number;
  /** How many requests the failing region answers with 503 before it serves (default: all). */
  failingRegionRequests?: number;
  /** `fallback`: a refusing, a partial and a complete host; `complete`: the complete host alone. */
  hosts?: 'fallback' | 'complete';
}

export interface LoggedRequest {
  host: string;
  path: string;
  range: string | null;
  status: number;
}

export interface RunningServer {
  url: string;
  port: number;
  /** The CDN hosts as the `cdns` table lists them. */
  cdnHosts: string[];
  close(): Promise<void>;
}

const WHOLE_READ_LIMIT = 1 << 20;
const CDN_OBJECT = /^\/(tpr\/[a-z0-9]+)\/(config|data)\/([0-9a-f]{2})\/([0-9a-f]{2})\/([0-9a-f]{32})(\.index)?$/;

/** A port on 127.0.0.1 that nothing listens on (taken and let go at once). */
async function closedPort(): Promise<number> {
  const probe = createNetServer();
  await new Promise<void>((resolve) => probe.listen(0, '127.0.0.1', resolve));
  const { port } = probe.address() as AddressInfo;
  await new Promise((resolve) => probe.close(resolve));
  return port;
}

function readRange(file: string, start: number, length: number): Buffer {
  const fd = openSync(file, 'r');
  try {
    const body = Buffer.allocUnsafe(length);
    let read = 0;
    while (read < length) {
      const n = readSync(fd, body, read, length - read, start + read);
      if (n === 0) throw new Error(`${file} ended at ${start + read}`);
      read += n;
    }
    return body;
  } finally {
    closeSync(fd);
  }
}

export async function startServer(options: ServerOptions): Promise<RunningServer> {
  const { sample } = options;
  const cdnHosts = options.hosts === 'complete' ? [COMPLETE_HOST] : [`127.0.0.1:${await closedPort()}`, PARTIAL_HOST, COMPLETE_HOST];
  const products = Object.keys(SAMPLE_PRODUCTS) as SampleProduct[];
  const cdns = new Map(products.map((p) => [p, cdnsTable(p, cdnHosts)]));
  const patchRegions = new Map<string, Region>(REGIONS.map((r) => [patchHost(r), r]));
  let failuresLeft = options.failingRegionRequests ?? Infinity;
  const log: LoggedRequest[] = [];
  let ownHosts: string[] = [];

  const send = (res: ServerResponse, status: number, body: string | Buffer, type = 'text/plain; charset=utf-8') => {
    res.writeHead(status, { 'Content-Type': type, 'Content-Length': Buffer.byteLength(body) });
    res.end(body);
  };

  const servePatch = (res: ServerResponse, region: Region, path: string) => {
    const match = /^\/([^/]+)\/(versions|cdns)$/.exec(path);
    if (region === FAILING_REGION && failuresLeft > 0) {
      failuresLeft--;
      return send(res, 503, 'patch server unavailable\n');
    }
    const product = match?.[1] as SampleProduct | undefined;
    if (!match || !product || !products.includes(product)) return send(res, 404, 'no such product\n');
    if (match[2] === 'cdns') return send(res, 200, cdns.get(product)!);
    return serveFile(res, join(sample.dir, 'patch', product, 'versions'), undefined, 'text/plain; charset=utf-8');
  };

  const serveCdn = (res: ServerResponse, partial: boolean, path: string, range: string | undefined) => {
    const match = CDN_OBJECT.exec(path);
    if (!match || match[5].slice(0, 2) !== match[3] || match[5].slice(2, 4) !== match[4]) return send(res, 404, 'not found\n');
    if (partial && isMissingOnPartialHost(match[5])) return send(res, 404, 'not on this host\n');
    return serveFile(res, join(sample.dir, 'cdn', path), range, 'application/octet-stream');
  };

  const serveFile = (res: ServerResponse, file: string, range: string | undefined, type: string) => {
    let size: number;
    try {
      size = statSync(file).size;
    } catch {
      return send(res, 404, 'not found\n');
    }
    const bounds = range ? /^bytes=(\d+)-(\d*)$/.exec(range.trim()) : null;
    if (range && bounds) {
      const start = Number(bounds[1]);
      const end = Math.min(bounds[2] ? Number(bounds[2]) : size - 1, size - 1);
      if (start >= size || end < start) {
        res.writeHead(416, { 'Content-Range': `bytes */${size}`, 'Content-Length': 0 });
        return res.end();
      }
      const headers = { 'Content-Type': type, 'Content-Length': end - start + 1, 'Content-Range': `bytes ${start}-${end}/${size}` };
      if (end - start + 1 > WHOLE_READ_LIMIT) {
        res.writeHead(206, headers);
        return createReadStream(file, { start, end }).pipe(res);
      }
      // A small range, the common case of a folder download, in one read and one write too.
      let body: Buffer;
      try {
        body = readRange(file, start, end - start + 1);
      } catch {
        return send(res, 404, 'not found\n');
      }
      res.writeHead(206, headers);
      return res.end(body);
    }
    if (size > WHOLE_READ_LIMIT) {
      res.writeHead(200, { 'Content-Type': type, 'Content-Length': size });
      return createReadStream(file).pipe(res);
    }
    // A small object in one read and one write: far cheaper than setting up a stream.
    let body: Buffer;
    try {
      body = readFileSync(file);
    } catch {
      return send(res, 404, 'not found\n');
    }
    send(res, 200, body, type);
  };

  const handle = (req: IncomingMessage, res: ServerResponse) => {
    const raw = req.url ?? '/';
    const proxied = /^[a-z][a-z0-9+.-]*:\/\//i.test(raw);
    let target: URL;
    try {
      target = new URL(proxied ? raw : `http://${req.headers.host ?? ownHosts[0]}${raw}`);
    } catch {
      return send(res, 400, 'bad request line\n');
    }
    const host = target.host.toLowerCase();
    const range = typeof req.headers.range === 'string' ? req.headers.range : undefined;
    res.on('finish', () => log.push({ host, path: target.pathname, range: range ?? null, status: res.statusCode }));
    if (req.method !== 'GET' && req.method !== 'HEAD' && !(req.method === 'DELETE' && target.pathname === '/__sample/log')) {
      return send(res, 405, 'only GET\n');
    }
    const region = patchRegions.get(host);
    if (target.protocol === 'http:' && region) return servePatch(res, region, target.pathname);
    if (target.protocol === 'http:' && (host === PARTIAL_HOST || host === COMPLETE_HOST)) {
      return serveCdn(res, host === PARTIAL_HOST, target.pathname, range);
    }
    if (proxied && !ownHosts.includes(host)) return send(res, 502, `${host} is not a host of the sample CDN; nothing is forwarded\n`);
    if (target.pathname === '/__sample/log') {
      if (req.method === 'DELETE') log.length = 0;
      return send(res, 200, JSON.stringify(req.method === 'DELETE' ? [] : log), 'application/json');
    }
    if (/^\/[^/]+\/(versions|cdns)$/.test(target.pathname)) return servePatch(res, 'us', target.pathname);
    return serveCdn(res, false, target.pathname, range);
  };

  const server = createServer(handle);
  server.keepAliveTimeout = 120_000;
  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(options.port ?? 0, '127.0.0.1', resolve);
  });
  const { port } = server.address() as AddressInfo;
  ownHosts = [`127.0.0.1:${port}`, `localhost:${port}`];
  return {
    url: `http://127.0.0.1:${port}`,
    port,
    cdnHosts,
    close: () =>
      new Promise<void>((resolve) => {
        server.close(() => resolve());
        server.closeAllConnections();
      }),
  };
}
