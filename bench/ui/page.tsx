// The browser benchmarks' page side: the real file browser over a session connected to the
// large sample through the dev server's bridge, bundled and added to a page of its origin.
import { render } from 'preact';
import { FileBrowser } from '../../ui/components/browser/FileBrowser.tsx';
import { TreeHold } from '../../ui/components/shared/treeHold.ts';
import '../../ui/styles.css';
import { CdnStorage, makeFileEntry, makeFolder, realms, type FileEntry, type FolderNode } from '../../ui/content/index.ts';

let session: CdnStorage | null = null;
let root: FolderNode | null = null;

/** The time from a click to the next frame painted after it. */
function clickToPaint(target: Element): Promise<number> {
  return new Promise((resolve) => {
    const start = performance.now();
    (target as HTMLElement).click();
    requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start)));
  });
}

function find(selector: string, text: string): Element {
  const found = [...document.querySelectorAll(selector)].find((e) => e.textContent === text);
  if (!found) throw new Error(`no ${selector} reading ${text}`);
  return found;
}

function largestFolder(folder: FolderNode, path: string[] = [], best = { path: [] as string[], files: 0 }) {
  if (folder.files.size > best.files) Object.assign(best, { path, files: folder.files.size });
  for (const [name, child] of folder.children) largestFolder(child, [...path, name], best);
  return best;
}

function someFiles(folder: FolderNode, count: number, out: FileEntry[] = []): FileEntry[] {
  for (const file of folder.files.values()) {
    if (out.length >= count) return out;
    out.push(file);
  }
  for (const child of folder.children.values()) if (out.length < count) someFiles(child, count, out);
  return out;
}

function mount(tree: FolderNode): void {
  const host = document.getElementById('root')!;
  render(null, host);
  render(
    <div class="app">
      <main class="main">
        <FileBrowser root={tree} storage={session!} treeHold={new TreeHold(tree)} />
      </main>
    </div>,
    host,
  );
}

const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));

(window as unknown as { uiBench: object }).uiBench = {
  async connect(product: string, region: string) {
    session = new CdnStorage(() => {});
    root = await session.connect(product, realms.find((r) => r.region === region)!.host, region);
    localStorage.setItem('quillfern-download-dir', '/tmp/quillfern-bench');
    mount(root);
    return { largest: largestFolder(root) };
  },

  /** A folder of `count` files made of the build's own entries, at the root, shown afresh. */
  addFolder(name: string, count: number) {
    const folder = makeFolder(name);
    someFiles(root!, count).forEach((file, i) => {
      const copy = makeFileEntry(`${i}-${file.name}`, file.size, file.ekeyHex, file.ckeyHex);
      folder.files.set(copy.name, copy);
    });
    const grown = makeFolder('');
    grown.files = root!.files;
    grown.children = new Map([...root!.children, [name, folder]]);
    mount(grown);
    return folder.files.size;
  },

  clickTreeLabel: (name: string) => clickToPaint(find('.tree-label', name)),
  clickToggle: (name: string) => clickToPaint(find('.tree-label', name).parentElement!.querySelector('.tree-toggle')!),
  clickListedFolder: (name: string) => clickToPaint(find('.file-list .dir-row .col-name', name)),
  clickSearch: () => clickToPaint(find('.search-bar .btn', 'Search')),
  text: (selector: string) => document.querySelector(selector)?.textContent ?? null,
  rowCount: () => document.querySelectorAll('.file-list .file-row').length,

  /**
   * Scrolls the list for `steps` frames, by `pixels` each (a wheel) or, with none, from top to
   * bottom (dragging the scroll bar); the frame times seen on the way.
   */
  async scroll(selector: string, steps: number, pixels?: number) {
    const list = document.querySelector(selector)!;
    list.scrollTop = 0;
    const times: number[] = [];
    let last = await frame();
    for (let i = 1; i <= steps; i++) {
      list.scrollTop = pixels ? list.scrollTop + pixels : ((list.scrollHeight - list.clientHeight) * i) / steps;
      const now = await frame();
      times.push((now as number) - (last as number));
      last = now;
    }
    times.sort((a, b) => a - b);
    return {
      median: times[times.length >> 1],
      worst: times[times.length - 1],
      lastRow: [...list.querySelectorAll('.file-row .col-name')].pop()?.textContent,
    };
  },
};
