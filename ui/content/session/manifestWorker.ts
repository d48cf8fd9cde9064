// The worker that decodes and parses key manifests off the page's thread, one job per worker.
import { runManifestJob, transfersOf, type ManifestJob, type ManifestReply } from './manifestJobs.ts';

export interface WorkerJob {
  job: ManifestJob;
}

export interface WorkerReply {
  reply: ManifestReply;
}

self.onmessage = (event: MessageEvent<WorkerJob>) => {
  const reply = runManifestJob(event.data.job);
  self.postMessage({ reply } satisfies WorkerReply, { transfer: transfersOf(reply) });
};
