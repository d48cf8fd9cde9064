// What the sample CDN answers as, shared by the generator, the server and the tests.
//
// Patch servers: http://{us,eu,kr,cn}.patch.battle.net:1119. "us", "eu" and "cn"
// serve the sample's products; "kr" answers 503 Service Unavailable (for a set
// number of requests, or always), so that a failed connect and its retry can be
// seen. Any other product code is 404 Not Found on every patch server.
//
// CDN hosts, in the order of the `cdns` table's Hosts cell:
//   1. 127.0.0.1:<a closed port>: refuses connections (set no_proxy=127.0.0.1 so
//      that the refusal is real and does not reach the proxy);
//   2. PARTIAL_HOST: answers 404 for about a third of the objects (see isMissingOnPartialHost);
//   3. COMPLETE_HOST: has every object the generator wrote.

export const PATCH_PORT = 1119;
export const REGIONS = ['us', 'eu', 'kr', 'cn'] as const;
export type Region = (typeof REGIONS)[number];
export const FAILING_REGION: Region = 'kr';

export const PARTIAL_HOST = 'cdn-partial.quillfern.test';
export const COMPLETE_HOST = 'cdn-complete.quillfern.test';

export function patchHost(region: Region): string {
  return `${region}.patch.battle.net:${PATCH_PORT}`;
}

/** The sample's products: `w3` carries the root listfile "index", `wow` sub-manifests and further manifests. */
export const SAMPLE_PRODUCTS = {
  w3: { cdnPath: 'tpr/w3' },
  wow: { cdnPath: 'tpr/wow' },
} as const;
export type SampleProduct = keyof typeof SAMPLE_PRODUCTS;

/** Which build a region's versions row names: "eu" gets the second build of each product. */
export function buildOfRegion(region: Region): 'main' | 'alt' {
  return region === 'eu' ? 'alt' : 'main';
}

/** A CDN object (by its key, as the URL's last path part) that the partial host does not have. */
export function isMissingOnPartialHost(key: string): boolean {
  const digit = parseInt(key.charAt(key.length - 1), 16);
  return Number.isNaN(digit) || digit % 3 === 0;
}
