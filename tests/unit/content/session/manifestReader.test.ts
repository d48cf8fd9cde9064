import { afterEach, describe, expect, it, vi } from 'vitest';
import { HexKeyMap } from '../../../../ui/content/bytes/hexKeyMap.ts';
import { runManifestJob, transfersOf, type ManifestJob } from '../../../../ui/content/session/manifestJobs.ts';
import type { WorkerJob, WorkerReply } from '../../../../ui/content/session/manifestWorker.ts';
import { blteChunks, blteSingle, bytes, downloadManifest, encodingManifest, key, record, zlib } from '../build.ts';
import { parseEncodingManifest } from '../../../../ui/content/formats/encoding.ts';

const entries = (map: ReadonlyMap<string, string>) => [...map];
const encoding = encodingManifest([[record(key(1), key(101)), record(key(2), key(102))], [record(key(3), key(103))]]);
const headerAndIndex = 22 + 4 + 32 * 2;

/** A worker as the page has one: jobs and replies cross by structured clone, their buffers transferred. */
class CloningWorker {
  static made: CloningWorker[] = [];
  onmessage: ((event: { data: WorkerReply }) => void) | null = null;
  onerror: ((event: { message: string; preventDefault(): void }) => void) | null = null;
  terminated = false;
  constructor(
    readonly url: URL,
    readonly options: WorkerOptions,
  ) {
    CloningWorker.made.push(this);
  }
  postMessage(message: WorkerJob, { transfer }: { transfer: ArrayBuffer[] }): void {
    const { job } = structuredClone(message, { transfer });
    setTimeout(() => {
      const reply = runManifestJob(job);
      this.onmessage?.({ data: structuredClone({ reply }, { transfer: transfersOf(reply) }) });
    });
  }
  terminate(): void {
    this.terminated = true;
  }
}

/** A worker whose script fails once it is sent its first job; the next one works. */
class FailingOnceWorker extends CloningWorker {
  override postMessage(message: WorkerJob, options: { transfer: ArrayBuffer[] }): void {
    if (CloningWorker.made.length > 1) super.postMessage(message, options);
    else setTimeout(() => this.onerror?.({ message: 'script did not load', preventDefault() {} }));
  }
}

// The reader's worker lives in its module: each test gets a fresh one.
async function reader(worker: typeof CloningWorker | null) {
  vi.resetModules();
  if (worker !== null) vi.stubGlobal('Worker', worker);
  return (await import('../../../../ui/content/session/manifestReader.ts')).readKeyManifest;
}

afterEach(() => {
  vi.unstubAllGlobals();
  CloningWorker.made.length = 0;
});

describe('runManifestJob', () => {
  it('hands the container and the map over without copies', () => {
    const job: ManifestJob = {
      kind: 'encoding',
      container: blteChunks(['N', encoding.subarray(0, 50)], ['Z', zlib(encoding.subarray(50))]),
    };
    const crossed = structuredClone(job, { transfer: transfersOf(job) });
    expect(job.container.byteLength).toBe(0);
    const reply = runManifestJob(crossed);
    const parts = reply.map!;
    const arrived = structuredClone(reply, { transfer: transfersOf(reply) });
    expect([parts.records, parts.slots].map((array) => array.byteLength)).toEqual([0, 0]);
    const map = HexKeyMap.fromParts(arrived.map!);
    expect(entries(map)).toEqual(entries(parseEncodingManifest(encoding)));
    expect(map.size).toBe(3);
    expect(reply.decoded).toEqual({ length: encoding.length, head: [0x45, 0x4e, 1] });
  });
});

describe('readKeyManifest', () => {
  const cases: Array<[string, 'encoding' | 'download', Uint8Array, number[] | null, RegExp]> = [
    ['a body that is not BLTE', 'encoding', bytes('TVFS'), null, /^Not a BLTE file$/],
    ['a broken zlib chunk', 'download', blteSingle('Z', bytes(0x78, 0x9c, 0xff, 0xff)), null, /./],
    [
      'an encoding record past the end',
      'encoding',
      blteSingle('N', encoding.subarray(0, headerAndIndex + 6 + 16 + 8)),
      [0x45, 0x4e, 1],
      /runs past the end/,
    ],
  ];

  describe.each([
    ['in place', null],
    ['in the worker', CloningWorker],
  ])('%s', (_, worker) => {
    it.each(cases)("fails on %s with the reader's text, after what decoded", async (_, kind, container, head, text) => {
      const inPlace = await (await reader(null))(kind, Promise.resolve(container.slice())).catch((error: Error) => error);
      const readKeyManifest = await reader(worker);
      const heard: number[][] = [];
      const failure = await readKeyManifest(kind, Promise.resolve(container), (decoded) => heard.push(decoded.head)).catch(
        (error: Error) => error,
      );
      expect(failure).toBeInstanceOf(Error);
      expect((failure as Error).message).toMatch(text);
      expect((failure as Error).message).toBe((inPlace as Error).message);
      expect(heard).toEqual(head === null ? [] : [head]);
    });

    it('gives the maps of both manifests read at once, and passes a fetch failure on as it came', async () => {
      const readKeyManifest = await reader(worker);
      const download = downloadManifest(1, [key(7), key(8)]);
      const [encodingMap, downloadMap] = await Promise.all([
        readKeyManifest('encoding', Promise.resolve(blteSingle('N', encoding))),
        readKeyManifest('download', Promise.resolve(blteSingle('N', download))),
      ]);
      expect(entries(encodingMap)).toEqual(entries(parseEncodingManifest(encoding)));
      expect(downloadMap.size).toBe(2);
      const refused = new Error('HTTP 404 Not Found');
      // Each job has a worker of its own, side by side.
      expect(CloningWorker.made.length).toBe(worker === null ? 0 : 2);
      await expect(readKeyManifest('download', Promise.reject(refused))).rejects.toBe(refused);
      // A worker ends with its answer, or when its container never comes, so that its heap goes with it.
      expect(CloningWorker.made.map((made) => made.terminated)).toEqual(worker === null ? [] : [true, true, true]);
    });
  });

  it('loads the worker module beside it; a worker that fails fails its job with a text, and the next job gets a new one', async () => {
    const readKeyManifest = await reader(FailingOnceWorker);
    await expect(readKeyManifest('encoding', Promise.resolve(blteSingle('N', encoding)))).rejects.toThrowError(
      'Manifest worker failed: script did not load',
    );
    expect((await readKeyManifest('encoding', Promise.resolve(blteSingle('N', encoding)))).size).toBe(3);
    const [failed, next] = CloningWorker.made;
    expect(failed.url.pathname).toMatch(/\/ui\/content\/session\/manifestWorker\.ts$/);
    expect(failed.options).toEqual({ type: 'module' });
    expect([failed.terminated, next.terminated]).toEqual([true, true]);
  });
});
