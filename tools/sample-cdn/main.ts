// Starts the sample CDN: npx tsx tools/sample-cdn/main.ts [--scale small|large [--files N] [--big-folder N]]
//   [--seed N] [--port P] [--hosts fallback|complete] [--failing-region-requests N] [--dir SAMPLE_DIR]
// (--dir serves a sample generated before instead of the one for the scale and seed;
// --big-folder puts N more files of wow below one folder, a tenth of them loose).
// The first line on standard output is the server's address; it serves until stopped.
import { parseArgs } from 'node:util';
import type { Scale } from './expectation.ts';
import { ensureSample, loadSample } from './sample.ts';
import { startServer } from './server.ts';

const { values } = parseArgs({
  options: {
    scale: { type: 'string', default: 'small' },
    seed: { type: 'string', default: '1' },
    port: { type: 'string', default: '0' },
    hosts: { type: 'string', default: 'fallback' },
    'failing-region-requests': { type: 'string' },
    dir: { type: 'string' },
    files: { type: 'string' },
    'big-folder': { type: 'string', default: '0' },
  },
});

if (values.scale !== 'small' && values.scale !== 'large') throw new Error(`--scale is small or large, not ${values.scale}`);
if (values.hosts !== 'fallback' && values.hosts !== 'complete') throw new Error(`--hosts is fallback or complete, not ${values.hosts}`);
const failing = values['failing-region-requests'];
const sample = values.dir
  ? loadSample(values.dir)
  : ensureSample(
      values.scale as Scale,
      Number(values.seed),
      values.files === undefined ? undefined : Number(values.files),
      Number(values['big-folder']),
    );
const server = await startServer({
  sample,
  port: Number(values.port),
  hosts: values.hosts,
  failingRegionRequests: failing === undefined ? undefined : Number(failing),
});
console.log(server.url);
console.log(`sample: ${sample.dir}`);
console.log(`cdn hosts: ${server.cdnHosts.join(' ')}`);
for (const b of sample.expected.builds) {
  console.log(`${b.product} ${b.build}: ${b.buildName}, ${b.fileCount} files, ${b.totalSize} bytes, ${b.archives} archives`);
}
const stop = () => void server.close().then(() => process.exit(0));
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
