// Reads a key manifest in the page's manifest worker, so that the page's thread stays free for the
// tree; where there is no worker (Node) the same job runs in place.
import { HexKeyMap } from '../bytes/hexKeyMap.ts';
import { runManifestJob, transfersOf, type DecodedHead, type ManifestJob, type ManifestKind, type ManifestReply } from './manifestJobs.ts';
import type { WorkerJob, WorkerReply } from './manifestWorker.ts';

/** A view that is the whole of its buffer, so that the buffer can be handed over. */
function ownBuffer(bytes: Uint8Array): Uint8Array {
  return bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength ? bytes : bytes.slice();
}

/**
 * A worker of its own for one job, so that the two manifests decode side by side. It is started
 * before the container arrives, so that its script loads meanwhile, and ends with its answer,
 * so that its heap goes with it.
 */
class JobWorker {
  private readonly worker = new Worker(new URL('./manifestWorker.ts', import.meta.url), { type: 'module' });
  private readonly reply: Promise<ManifestReply>;

  constructor() {
    this.reply = new Promise((resolve, reject) => {
      this.worker.onmessage = (event: MessageEvent<WorkerReply>) => resolve(event.data.reply);
      this.worker.onerror = (event) => {
        event.preventDefault();
        reject(new Error(`Manifest worker failed: ${event.message}`));
      };
    });
    // Settled before the job is sent when the script fails to load: the failure waits for it.
    this.reply.then(this.stop, this.stop);
  }

  run(job: ManifestJob): Promise<ManifestReply> {
    this.worker.postMessage({ job } satisfies WorkerJob, { transfer: transfersOf(job) });
    return this.reply;
  }

  readonly stop = (): void => this.worker.terminate();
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
  const worker = typeof Worker === 'undefined' ? null : new JobWorker();
  let bytes: Uint8Array;
  try {
    bytes = await container;
  } catch (failure) {
    worker?.stop();
    throw failure;
  }
  const job: ManifestJob = { kind, container: ownBuffer(bytes) };
  const reply = worker === null ? runManifestJob(job) : await worker.run(job);
  if (reply.decoded !== null) onDecoded?.(reply.decoded);
  if (reply.map === null) {
    const failure = new Error(reply.failure?.message);
    failure.name = reply.failure?.name ?? 'Error';
    throw failure;
  }
  return HexKeyMap.fromParts(reply.map);
}
