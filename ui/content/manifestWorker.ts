// The worker that decodes and parses a key manifest off the page's thread: one job per worker.
import { runManifestJob, transfersOf, type ManifestJob } from './manifestJobs.ts';

self.onmessage = (event: MessageEvent<ManifestJob>) => {
  const reply = runManifestJob(event.data);
  self.postMessage(reply, { transfer: transfersOf(reply) });
};
