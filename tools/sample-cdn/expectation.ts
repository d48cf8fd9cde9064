// What a generated sample holds, as the tests read it from its expected.json.
import type { Placement } from './files.ts';
import type { SampleProduct } from './layout.ts';

export type Scale = 'small' | 'large';

/** One file of the tree that a connect builds, as the generator placed it. */
export interface SampleFile {
  path: string;
  /** Size that the tree shows: the spans' sum, or 0 for a file that only the listfile names. */
  size: number;
  /** The tree entry's `ekeyHex` (18 digits). */
  ekey: string;
  /** Full CKey of the bytes that downloading the file gives back (32 digits). */
  ckey: string;
  placement: Placement;
  encrypted: boolean;
  listfileOnly: boolean;
  /** Length of the bytes that downloading the file gives back. */
  decodedSize: number;
}

export interface SampleBuild {
  product: SampleProduct;
  build: 'main' | 'alt';
  buildName: string;
  buildConfig: string;
  cdnConfig: string;
  downloadVersion: 1 | 2 | 3;
  archives: number;
  subManifests: number;
  furtherManifests: number;
  fileCount: number;
  totalSize: number;
  /** Every file of the tree (small scale only; large lists the first thousand). */
  files: SampleFile[];
}

export interface SampleExpectation {
  scale: Scale;
  seed: number;
  builds: SampleBuild[];
}

/** The expected tree of a build; a large sample keeps only its first files' details. */
export class TreeExpectation {
  readonly files: SampleFile[] = [];
  count = 0;
  size = 0;

  constructor(private readonly keep: number) {}

  add(files: readonly SampleFile[]): void {
    for (const f of files) {
      this.count++;
      this.size += f.size;
      if (this.files.length < this.keep) this.files.push(f);
    }
  }
}
