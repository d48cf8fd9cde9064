// The page's imports go one way: no file reaches itself again through its imports, the views
// reach the content client only through its index, and each content folder imports only from
// the folders below it.
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
import ts from 'typescript';
import { describe, expect, it } from 'vitest';

const root = resolve(import.meta.dirname, '../..');
const ui = join(root, 'ui');
const content = join(ui, 'content');

/** Content folders from the lowest up: a file may import its own folder's files and those of earlier folders. */
const contentLayers = [['bytes'], ['host', 'formats'], ['tree'], ['session']];

function sourceFiles(folder: string): string[] {
  return readdirSync(folder, { recursive: true, encoding: 'utf8' })
    .filter((name) => /\.tsx?$/.test(name))
    .map((name) => join(folder, name));
}

/** Every page file a file imports, type imports and re-exports included. */
function importsOf(file: string): string[] {
  const { importedFiles } = ts.preProcessFile(readFileSync(file, 'utf8'), true, true);
  return importedFiles
    .map(({ fileName }) => fileName)
    .filter((name) => name.startsWith('.'))
    .map((name) => resolve(dirname(file), name));
}

const graph = new Map(sourceFiles(ui).map((file) => [file, importsOf(file)]));
const shown = (file: string) => relative(root, file);

function layerOf(file: string): number {
  const folder = relative(content, file).split(sep)[0];
  return contentLayers.findIndex((layer) => layer.includes(folder));
}

describe('the page imports', () => {
  it('name files that exist', () => {
    const missing = [...graph].flatMap(([file, targets]) =>
      targets.filter((target) => !existsSync(target)).map((target) => `${shown(file)} -> ${shown(target)}`),
    );
    expect(missing).toEqual([]);
  });

  it('form no circle', () => {
    const state = new Map<string, 'open' | 'done'>();
    const circles: string[] = [];
    // Depth-first without recursion, so that a long chain cannot overflow the stack.
    for (const start of graph.keys()) {
      if (state.has(start)) continue;
      const path: string[] = [start];
      const next: number[] = [0];
      state.set(start, 'open');
      while (path.length > 0) {
        const file = path[path.length - 1];
        const targets = graph.get(file) ?? [];
        const i = next[next.length - 1]++;
        if (i === targets.length) {
          state.set(file, 'done');
          path.pop();
          next.pop();
          continue;
        }
        const target = targets[i];
        if (state.get(target) === 'open') circles.push([...path.slice(path.indexOf(target)), target].map(shown).join(' -> '));
        else if (!state.has(target) && graph.has(target)) {
          state.set(target, 'open');
          path.push(target);
          next.push(0);
        }
      }
    }
    expect(circles).toEqual([]);
  });

  it('reach the content client from the views through its index only', () => {
    const index = join(content, 'index.ts');
    const outside = [...graph]
      .filter(([file]) => !file.startsWith(content + sep))
      .flatMap(([file, targets]) =>
        targets
          .filter((target) => target.startsWith(content + sep) && target !== index)
          .map((target) => `${shown(file)} -> ${shown(target)}`),
      );
    expect(outside).toEqual([]);
  });

  it('go from each content folder to its own and lower ones only', () => {
    const files = [...graph.keys()].filter((file) => file.startsWith(content + sep) && dirname(file) !== content);
    expect(files.map(layerOf)).not.toContain(-1);
    const upward = files.flatMap((file) =>
      graph
        .get(file)!
        .filter((target) => layerOf(target) > layerOf(file) || dirname(target) === content)
        .map((target) => `${shown(file)} -> ${shown(target)}`),
    );
    expect(upward).toEqual([]);
  });
});
