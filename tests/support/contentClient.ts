// The content client in Node against the real native commands: a sample CDN, the dev server
// proxied to it, and the client's bridge pointed there, for the whole test file.
import { afterAll, beforeAll, vi } from 'vitest';
import { setBridgeAddress } from '../../ui/content/index.ts';
import { startDevserver, type Devserver } from './devserver.ts';
import { startSampleCdn, type SampleCdn, type SampleCdnOptions } from './sampleCdn.ts';

/** Registers the file's set-up and tear-down; `cdn` is the running sample once tests run. */
export function contentClientOnSample(options?: SampleCdnOptions): { readonly cdn: SampleCdn } {
  let cdn: SampleCdn | undefined;
  let dev: Devserver | undefined;
  beforeAll(async () => {
    cdn = await startSampleCdn(options);
    dev = await startDevserver({ proxy: cdn.url });
    setBridgeAddress(dev.ipc);
    // The session's diagnostics are console lines (one for each loose file); keep the output readable.
    for (const level of ['log', 'info', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {});
  });
  afterAll(async () => {
    await dev?.stop();
    await cdn?.stop();
  });
  return {
    get cdn() {
      if (!cdn) throw new Error('the sample CDN runs only while the tests do');
      return cdn;
    },
  };
}
