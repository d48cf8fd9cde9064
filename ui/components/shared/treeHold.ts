import { emptyTree, type FolderNode } from '../../content/index.ts';

/**
 * Keeps a connection's tree whole while work started on it still runs. A download, preview or
 * playback that began before a disconnect still reads the folders it set out to read; the tree
 * is emptied once it is dropped and its last holder has let go, so that whatever keeps a piece
 * of it longer keeps none of the build's files.
 */
export class TreeHold {
  private holders = 0;
  private dropped = false;

  constructor(private readonly root: FolderNode) {}

  /** Keeps the tree whole until the returned release is called; a second call of it does nothing. */
  hold(): () => void {
    this.holders++;
    let held = true;
    return () => {
      if (!held) return;
      held = false;
      this.holders--;
      this.emptyWhenUnheld();
    };
  }

  /** Runs `work` with the tree kept whole until it settles. */
  async during<T>(work: () => Promise<T>): Promise<T> {
    const release = this.hold();
    try {
      return await work();
    } finally {
      release();
    }
  }

  /** The tree is no longer shown: emptied now, or when its last holder lets go. */
  drop(): void {
    this.dropped = true;
    this.emptyWhenUnheld();
  }

  private emptyWhenUnheld(): void {
    if (this.dropped && this.holders === 0) emptyTree(this.root);
  }
}
