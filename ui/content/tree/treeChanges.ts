// How what is worked out from a tree, such as its name index, learns that the tree has changed
// since: a tree's folders share a count that each change moves on, so a change costs one step
// however deep it lies and however many folders lie above it.

/** Counts the changes of the folders that share it: each file or sub-folder set or removed, each map emptied. */
export class ChangeCount {
  value = 0;
}

/** The counts of a tree's folders with their values when something was worked out from the tree. */
export class ChangesSeen {
  private readonly counts: ChangeCount[] = [];
  private readonly values: number[] = [];

  note(count: ChangeCount): void {
    // The folders of a tree mostly share one count: the last one noted is looked at first.
    if (this.counts[this.counts.length - 1] === count || this.counts.includes(count)) return;
    this.counts.push(count);
    this.values.push(count.value);
  }

  /** True while no folder of the tree has changed since its count was noted. */
  unchanged(): boolean {
    for (let i = 0; i < this.counts.length; i++) if (this.counts[i].value !== this.values[i]) return false;
    return true;
  }
}
