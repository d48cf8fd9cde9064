// A folder's sub-folders by name, with the surface of a Map: in the web view a Map of a few
// entries costs several hundred bytes, and a build's tree has a map in every folder that has
// sub-folders, most of them holding only a few.
import { ChangeCount } from './treeChanges.ts';

// Up to this many entries a name is found by looking at each; above it through an index.
const SCAN_LIMIT = 8;

/**
 * Entries in insertion order in two arrays: setting a present key replaces its value in place,
 * a new key (also one removed just before) goes last.
 */
export class FolderMap<V> implements Map<string, V> {
  private readonly names: string[] = [];
  private readonly held: V[] = [];
  // Place by name, made when a lookup in a big map needs it; dropped when places move.
  private index: Map<string, number> | null = null;

  /** `changes` counts each entry set or removed; the maps and tables of a tree's folders share one. */
  constructor(readonly changes = new ChangeCount()) {}

  get size(): number {
    return this.names.length;
  }

  get [Symbol.toStringTag](): string {
    return 'FolderMap';
  }

  private placeOf(name: string): number {
    const names = this.names;
    if (names.length <= SCAN_LIMIT) return names.indexOf(name);
    if (this.index === null) {
      const index = new Map<string, number>();
      for (let place = 0; place < names.length; place++) index.set(names[place], place);
      this.index = index;
    }
    return this.index.get(name) ?? -1;
  }

  /** Lets go of the index of the names; the next lookup that needs one makes it again. */
  releaseIndex(): void {
    this.index = null;
  }

  has(name: string): boolean {
    return this.placeOf(name) >= 0;
  }

  get(name: string): V | undefined {
    const place = this.placeOf(name);
    return place < 0 ? undefined : this.held[place];
  }

  set(name: string, value: V): this {
    this.changes.value++;
    const place = this.placeOf(name);
    if (place >= 0) {
      this.held[place] = value;
      return this;
    }
    this.index?.set(name, this.names.length);
    this.names.push(name);
    this.held.push(value);
    return this;
  }

  delete(name: string): boolean {
    const place = this.placeOf(name);
    if (place < 0) return false;
    this.names.splice(place, 1);
    this.held.splice(place, 1);
    this.index = null;
    this.changes.value++;
    return true;
  }

  clear(): void {
    if (this.names.length > 0) this.changes.value++;
    this.names.length = 0;
    this.held.length = 0;
    this.index = null;
  }

  forEach(visit: (value: V, name: string, map: Map<string, V>) => void, thisArg?: unknown): void {
    for (let place = 0; place < this.names.length; place++) visit.call(thisArg, this.held[place], this.names[place], this);
  }

  *keys(): MapIterator<string> {
    for (let place = 0; place < this.names.length; place++) yield this.names[place];
  }

  *values(): MapIterator<V> {
    for (let place = 0; place < this.names.length; place++) yield this.held[place];
  }

  *entries(): MapIterator<[string, V]> {
    for (let place = 0; place < this.names.length; place++) yield [this.names[place], this.held[place]];
  }

  [Symbol.iterator](): MapIterator<[string, V]> {
    return this.entries();
  }
}
