// Decoding and parsing of the two big key manifests, as a job that runs on either side of a
// worker's message channel: what it gets and gives are plain values with transferable buffers.
import { decodeBlte } from '../formats/blte.ts';
import { parseDownloadManifest } from '../formats/downloadManifest.ts';
import { parseEncodingManifest } from '../formats/encoding.ts';
import type { HexKeyMapParts } from '../bytes/hexKeyMap.ts';

export type ManifestKind = 'encoding' | 'download';

export interface ManifestJob {
  kind: ManifestKind;
  /** The BLTE container as fetched. */
  container: Uint8Array;
}

/** What the decoded manifest starts with: its length and first three bytes. */
export interface DecodedHead {
  length: number;
  head: number[];
}

export interface ManifestReply {
  /** Set once the container decoded, also when the parse then failed. */
  decoded: DecodedHead | null;
  map: HexKeyMapParts | null;
  /** The failure's name and text, set when `map` is not. */
  failure: { name: string; message: string } | null;
}

const PARSERS = { encoding: parseEncodingManifest, download: parseDownloadManifest } as const;

export function runManifestJob(job: ManifestJob): ManifestReply {
  let decoded: DecodedHead | null = null;
  try {
    const data = decodeBlte(job.container);
    decoded = { length: data.length, head: [...data.subarray(0, 3)] };
    return { decoded, map: PARSERS[job.kind](data).parts(), failure: null };
  } catch (error) {
    const failure = error instanceof Error ? { name: error.name, message: error.message } : { name: 'Error', message: String(error) };
    return { decoded, map: null, failure };
  }
}

/** The buffers a job or a reply hands over instead of copying. */
export function transfersOf(value: ManifestJob | ManifestReply): ArrayBuffer[] {
  if ('container' in value) return [value.container.buffer as ArrayBuffer];
  const map = value.map;
  if (map === null) return [];
  return [map.records, map.slots].map((array) => array.buffer as ArrayBuffer);
}
