// Reads a key manifest in a worker of its own, so that the page's thread stays free for the
// tree; where there is no worker (Node) the same job runs in place.
import { HexKeyMap } from './hexKeyMap.ts';
import { runManifestJob, transfersOf, type DecodedHead, type ManifestJob, type ManifestKind, type ManifestReply } from './manifestJobs.ts';

/** A view that is the whole of its buffer, so that the buffer can be handed over. */
function ownBuffer(bytes: Uint8Array): Uint8Array {
  return bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength ? bytes : bytes.slice();
}

function replyInWorker(job: ManifestJob, worker: Worker): Promise<ManifestReply> {
  return new Promise((resolve, reject) => {
    worker.onmessage = (event: MessageEvent<ManifestReply>) => resolve(event.data);
    worker.onerror = (event) => {
      event.preventDefault();
      reject(new Error(`Manifest worker failed: ${event.message}`));
    };
    worker.postMessage(job, { transfer: transfersOf(job) });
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
  const worker = typeof Worker === 'undefined' ? null : new Worker(new URL('./manifestWorker.ts', import.meta.url), { type: 'module' });
  let reply: ManifestReply;
  try {
    const job: ManifestJob = { kind, container: ownBuffer(await container) };
    reply = worker === null ? runManifestJob(job) : await replyInWorker(job, worker);
  } finally {
    worker?.terminate();
  }
  if (reply.decoded !== null) onDecoded?.(reply.decoded);
  if (reply.map === null) {
    const failure = new Error(reply.failure?.message);
    failure.name = reply.failure?.name ?? 'Error';
    throw failure;
  }
  return HexKeyMap.fromParts(reply.map);
}
