// A benchmark's page code bundled into one script (and the style sheet it imports, if any),
// to be added to a page of the dev server's origin.
import { readdirSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { build, type Plugin } from 'esbuild';

export interface PageBundle {
  script: string;
  styles: string;
}

const builtAssets = fileURLToPath(new URL('../build/src/lib/assets/page/assets/', import.meta.url));
const workerReference = "new URL('./manifestWorker.ts', import.meta.url)";

/**
 * A script bundle has no module URL to find the manifest worker by: it loads the worker the
 * dev server serves from the built page instead, so that the page reads manifests as the app does.
 */
const servedManifestWorker: Plugin = {
  name: 'served-manifest-worker',
  setup(bundler) {
    bundler.onLoad({ filter: /[\\/]ui[\\/]content[\\/]session[\\/]manifestReader\.ts$/ }, (args) => {
      const built = readdirSync(builtAssets).find((name) => /^manifestWorker-.*\.js$/.test(name));
      if (built === undefined) throw new Error(`no built manifest worker in ${builtAssets}: build first`);
      const source = readFileSync(args.path, 'utf8');
      if (!source.includes(workerReference)) throw new Error(`${args.path} no longer names its worker as ${workerReference}`);
      return { contents: source.replace(workerReference, `new URL('/assets/${built}', location.href)`), loader: 'ts' };
    });
  },
};

// A reference that the plugin did not replace, say after the reader moved, leaves the bundle without its worker.
const unreplacedWorker = /import\.meta\.url/;

export async function bundlePage(entry: URL): Promise<PageBundle> {
  const result = await build({
    entryPoints: [fileURLToPath(entry)],
    bundle: true,
    format: 'iife',
    write: false,
    outdir: 'out',
    target: 'es2022',
    jsx: 'automatic',
    jsxImportSource: 'preact',
    plugins: [servedManifestWorker],
  });
  const text = (ending: string) => result.outputFiles.find((f) => f.path.endsWith(ending))?.text ?? '';
  if (unreplacedWorker.test(text('.js')))
    throw new Error(`the bundle of ${fileURLToPath(entry)} still names a module URL: ${workerReference} was not replaced`);
  return { script: text('.js'), styles: text('.css') };
}
