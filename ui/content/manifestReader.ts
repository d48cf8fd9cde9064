// Reads a key manifest in the page's manifest worker, so that the page's thread stays free for the
// tree; where there is no worker (Node) the same job runs in place.
import { HexKeyMap } from './hexKeyMap.ts';
import { runManifestJob, transfersOf, type DecodedHead, type ManifestJob, type ManifestKind, type ManifestReply } from './manifestJobs.ts';
import type { WorkerJob, WorkerReply } from './manifestWorker.ts';

/** A view that is the whole of its buffer, so that the buffer can be handed over. */
function ownBuffer(bytes: Uint8Array): Uint8Array {
  return bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength ? bytes : bytes.slice();
}

interface Waiting {
  resolve: (reply: ManifestReply) => void;
  reject: (failure: Error) => void;
}

// One worker while jobs wait; it ends when the last answer is in, so that its heap goes with it.
let worker: Worker | null = null;
const waiting = new Map<number, Waiting>();
let lastId = 0;

function pageWorker(): Worker {
  if (worker !== null) return worker;
  const made = new Worker(new URL('./manifestWorker.ts', import.meta.url), { type: 'module' });
  made.onmessage = (event: MessageEvent<WorkerReply>) => {
    waiting.get(event.data.id)?.resolve(event.data.reply);
    waiting.delete(event.data.id);
    if (waiting.size === 0) stop(made);
  };
  made.onerror = (event) => {
    event.preventDefault();
    // A worker that failed is dropped with its jobs; the next job starts a new one.
    stop(made);
    const failure = new Error(`Manifest worker failed: ${event.message}`);
    for (const job of waiting.values()) job.reject(failure);
    waiting.clear();
  };
  worker = made;
  return made;
}

function stop(made: Worker): void {
  made.terminate();
  if (worker === made) worker = null;
}

function replyInWorker(job: ManifestJob): Promise<ManifestReply> {
  const target = pageWorker();
  const id = ++lastId;
  return new Promise((resolve, reject) => {
    waiting.set(id, { resolve, reject });
    target.postMessage({ id, job } satisfies WorkerJob, { transfer: transfersOf(job) });
  });
}

/**
 * The map of a key manifest from its BLTE container. `onDecoded` hears what the decoded
 * manifest starts with before the map or the parse's failure arrives; failures keep their texts.
 */
export async function readKeyManifest(
  kind: ManifestKind,
  container: Promise<Uint8Array>,
  onDecoded?: (decoded: DecodedHead) => void,
): Promise<HexKeyMap> {
  // Started first, so that the worker's script loads while the container travels.
  const inWorker = typeof Worker !== 'undefined';
  if (inWorker) pageWorker();
  let bytes: Uint8Array;
  try {
    bytes = await container;
  } catch (failure) {
    if (worker !== null && waiting.size === 0) stop(worker);
    throw failure;
  }
  const job: ManifestJob = { kind, container: ownBuffer(bytes) };
  const reply = inWorker ? await replyInWorker(job) : runManifestJob(job);
  if (reply.decoded !== null) onDecoded?.(reply.decoded);
  if (reply.map === null) {
    const failure = new Error(reply.failure?.message);
    failure.name = reply.failure?.name ?? 'Error';
    throw failure;
  }
  return HexKeyMap.fromParts(reply.map);
}
