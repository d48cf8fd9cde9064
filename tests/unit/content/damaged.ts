// Damaged copies of valid inputs, from a fixed seed, for the readers' robustness tests.
import { bytes } from './build.ts';

function rng(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export const random = rng(20261216);
export const int = (below: number) => Math.floor(random() * below);
export const randomBytes = (length: number) => Uint8Array.from({ length }, () => int(256));

/** Every prefix, plus mutated copies: random bytes replaced, and 32-bit fields set to extremes. */
export function variants(valid: Uint8Array, mutations = 300): Uint8Array[] {
  const out: Uint8Array[] = [];
  for (let length = 0; length <= valid.length; length++) out.push(valid.subarray(0, length));
  for (let m = 0; m < mutations; m++) {
    const copy = valid.slice();
    const changes = 1 + int(4);
    for (let c = 0; c < changes; c++) {
      const at = int(copy.length);
      if (random() < 0.3) copy.set([0xff, 0xff, 0xff, 0xff].slice(0, copy.length - at), at);
      else copy[at] = int(256);
    }
    out.push(random() < 0.5 ? copy : copy.subarray(0, int(copy.length + 1)));
  }
  for (let r = 0; r < 100; r++) out.push(bytes(valid.subarray(0, 4), randomBytes(int(200))));
  return out;
}
