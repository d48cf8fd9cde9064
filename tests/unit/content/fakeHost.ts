// A stand-in for the native host on loopback: it speaks the bridge protocol, single calls and
// batches, and answers `fetch_url` and `fetch_range` from an in-memory set of URLs.
import { createServer, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';

export interface FakeHost {
  /** The bridge base to hand to `setBridgeAddress`. */
  base: string;
  /** Objects by URL. */
  objects: Map<string, Uint8Array>;
  /** Host names whose every request fails as a refused connection. */
  refusing: Set<string>;
  /** Milliseconds to hold the answer of a URL back; 0 when absent. */
  delays: Map<string, number>;
  /** Every URL asked for, in order of arrival. */
  requests: string[];
  /** How many answers had been sent when each request of `requests` arrived. */
  answeredBefore: number[];
  /** The most requests that were open at once. */
  maxInFlight: number;
  /** Answer byte results as JSON array text even when the raw form is asked for. */
  jsonOnly: boolean;
  /** The calls of each batch request, in order of arrival. */
  batches: number[];
  /** The most batch requests whose answers had not all been sent, at once. */
  maxOpenBatches: number;
  /** Cut a batch's connection after this many answers; null: never. */
  cutBatchAfter: number | null;
  reset(): void;
  close(): Promise<void>;
}

type Answer = { status: number; type: string; body: string | Uint8Array };
type BatchedCall = { name: string; args?: Record<string, unknown>; bytes?: boolean };
type CallBatch = { width: number; group?: string; part?: number; calls: BatchedCall[] };

/** The places of a batch, or of the parts of one group: at most `width` calls run, started in the order asked. */
class Places {
  private running = 0;
  private readonly waiting: Array<() => void> = [];

  take(width: number): Promise<void> {
    if (this.running < width) {
      this.running++;
      return Promise.resolve();
    }
    return new Promise((resolve) => this.waiting.push(resolve));
  }

  giveBack(): void {
    const next = this.waiting.shift();
    if (next) next();
    else this.running--;
  }
}

/** One answer of a batch: index (u32), kind (u8), payload length (u64), little-endian, then the payload. */
export function answerFrame(index: number, kind: number, payload: Uint8Array): Buffer {
  const head = Buffer.alloc(13);
  head.writeUInt32LE(index, 0);
  head.writeUInt8(kind, 4);
  head.writeBigUInt64LE(BigInt(payload.length), 5);
  return Buffer.concat([head, payload]);
}

const jsonAnswer = (status: number, value: unknown): Answer => ({ status, type: 'application/json', body: JSON.stringify(value) });

export async function startFakeHost(): Promise<FakeHost> {
  let inFlight = 0;
  let answered = 0;
  let openBatches = 0;
  const groups = new Map<string, Places>();
  const host: FakeHost = {
    base: '',
    objects: new Map(),
    refusing: new Set(),
    delays: new Map(),
    requests: [],
    answeredBefore: [],
    maxInFlight: 0,
    jsonOnly: false,
    batches: [],
    maxOpenBatches: 0,
    cutBatchAfter: null,
    reset() {
      this.objects.clear();
      this.refusing.clear();
      this.delays.clear();
      this.requests.length = 0;
      this.answeredBefore.length = 0;
      answered = 0;
      this.maxInFlight = 0;
      this.jsonOnly = false;
      this.batches.length = 0;
      this.maxOpenBatches = 0;
      groups.clear();
      this.cutBatchAfter = null;
    },
    close: () => new Promise((resolve) => server.close(() => resolve())),
  };

  async function answer(command: string, args: Record<string, unknown>, raw: boolean): Promise<Answer> {
    if (command !== 'fetch_url' && command !== 'fetch_range') return jsonAnswer(400, `Command ${command} not found`);
    const url = args.url;
    if (typeof url !== 'string') return jsonAnswer(400, `invalid args \`url\` for command \`${command}\`: missing`);
    host.requests.push(url);
    host.answeredBefore.push(answered);
    const delay = host.delays.get(url) ?? 0;
    if (delay > 0) await new Promise((resolve) => setTimeout(resolve, delay));
    if (host.refusing.has(new URL(url).host)) return jsonAnswer(400, `error sending request for url (${url})`);
    let body = host.objects.get(url);
    if (body === undefined) return jsonAnswer(400, 'HTTP 404 Not Found');
    if (command === 'fetch_range') {
      const offset = Number(args.offset);
      const size = Number(args.size);
      body = body.subarray(offset, size > 0 ? offset + size : body.length);
    }
    if (raw && !host.jsonOnly) return { status: 200, type: 'application/octet-stream', body };
    return { status: 200, type: 'application/json', body: `[${body.join(',')}]` };
  }

  async function counted(command: string, args: Record<string, unknown>, raw: boolean): Promise<Answer> {
    inFlight++;
    host.maxInFlight = Math.max(host.maxInFlight, inFlight);
    const result = await answer(command, args, raw);
    inFlight--;
    answered++;
    return result;
  }

  // As the host runs a batch: the calls start in order, `width` at a time (shared by the parts
  // of a group, which arrive in order), and each answer leaves as a frame as soon as it is ready.
  async function streamBatch(body: CallBatch, response: ServerResponse): Promise<void> {
    host.batches.push(body.calls.length);
    host.maxOpenBatches = Math.max(host.maxOpenBatches, ++openBatches);
    response.writeHead(200, {
      'Content-Type': 'application/octet-stream',
      'Access-Control-Allow-Origin': '*',
      'Cache-Control': 'no-store',
    });
    let places = new Places();
    if (body.group !== undefined) {
      places = groups.get(body.group) ?? places;
      groups.set(body.group, places);
    }
    let sent = 0;
    const run = async (call: BatchedCall, index: number) => {
      await places.take(body.width);
      try {
        if (response.destroyed) return;
        const { status, type, body: result } = await counted(call.name, call.args ?? {}, call.bytes === true);
        const frame =
          status !== 200
            ? answerFrame(index, 2, Buffer.from(JSON.parse(String(result)) as string))
            : answerFrame(index, type === 'application/octet-stream' ? 1 : 0, Buffer.from(result));
        if (++sent !== host.cutBatchAfter) response.write(frame);
        else await new Promise<void>((resolve) => response.write(frame, () => resolve(void response.destroy())));
      } finally {
        places.giveBack();
      }
    };
    await Promise.all(body.calls.map(run));
    openBatches--;
    if (!response.destroyed) response.end();
  }

  const server: Server = createServer((request, response) => {
    const chunks: Buffer[] = [];
    request.on('data', (chunk: Buffer) => chunks.push(chunk));
    request.on('end', () => {
      const args = JSON.parse(Buffer.concat(chunks).toString('utf8') || '{}');
      if (request.url === '/ipc-batch') return void streamBatch(args, response);
      const command = decodeURIComponent((request.url ?? '').replace(/^\/ipc\//, ''));
      const raw = request.headers.accept === 'application/octet-stream';
      counted(command, args, raw).then(({ status, type, body }) => {
        response.writeHead(status, { 'Content-Type': type, 'Access-Control-Allow-Origin': '*', 'Cache-Control': 'no-store' });
        response.end(body);
      });
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  host.base = `http://127.0.0.1:${(server.address() as AddressInfo).port}/ipc/`;
  return host;
}
