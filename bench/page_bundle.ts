// A benchmark's page code bundled into one script (and the style sheet it imports, if any),
// to be added to a page of the dev server's origin.
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';

export interface PageBundle {
  script: string;
  styles: string;
}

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
  });
  const text = (ending: string) => result.outputFiles.find((f) => f.path.endsWith(ending))?.text ?? '';
  return { script: text('.js'), styles: text('.css') };
}
