// The worker that decodes and parses key manifests off the page's thread, one job after another.
import { runManifestJob, transfersOf, type ManifestJob, type ManifestReply } from './manifestJobs.ts';

export interface WorkerJob {
  id: number;
  job: ManifestJob;
}

export interface WorkerReply {
  id: number;
  reply: ManifestReply;
}

self.onmessage = (event: MessageEvent<WorkerJob>) => {
  const { id, job } = event.data;
  const reply = runManifestJob(job);
  self.postMessage({ id, reply } satisfies WorkerReply, { transfer: transfersOf(reply) });
};
