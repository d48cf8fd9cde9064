import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { fetchFirst, fetchRange, fetchUrl, invoke, setBridgeAddress } from '../../../../ui/content/index.ts';
import { fetchUrls, invokeBatch, type BatchedCall } from '../../../../ui/content/host/bridge.ts';
import { startFakeHost, type FakeHost } from '../fakeHost.ts';

let host: FakeHost;
beforeAll(async () => {
  host = await startFakeHost();
  setBridgeAddress(host.base);
});
afterAll(() => host.close());
beforeEach(() => host.reset());

const A = 'http://a.test/x';
const B = 'http://b.test/x';
const rejection = (promise: Promise<unknown>) =>
  promise.then(
    () => 'resolved',
    (error: unknown) => error,
  );

describe.each([
  ['the raw form', false],
  ['the JSON array text', true],
])('byte results in %s', (_, jsonOnly) => {
  beforeEach(() => {
    host.jsonOnly = jsonOnly;
  });

  it.each([
    ['the bytes 0, 10 and 255', [0, 10, 255]],
    ['an empty body', []],
  ])('fetchUrl resolves with %s as a Uint8Array', async (__, body) => {
    host.objects.set(A, Uint8Array.from(body));
    const bytes = await fetchUrl(A);
    expect(bytes).toBeInstanceOf(Uint8Array);
    expect([...bytes]).toEqual(body);
  });

  it('fetchRange passes offset and size', async () => {
    host.objects.set(A, Uint8Array.from([1, 2, 3, 4, 5]));
    expect([...(await fetchRange(A, 1, 3))]).toEqual([2, 3, 4]);
  });
});

describe('failures', () => {
  it("reject with the host's text as a plain string", async () => {
    expect(await rejection(fetchUrl(A))).toBe('HTTP 404 Not Found');
    expect(await rejection(fetchRange(A, 0, 1))).toBe('HTTP 404 Not Found');
    expect(await rejection(invoke('Fetch_url', { url: A }))).toBe('Command Fetch_url not found');
  });
});

describe('fetchFirst', () => {
  it('returns the first URL that answers, trying them in order', async () => {
    host.objects.set(B, Uint8Array.from([9]));
    expect([...(await fetchFirst([A, B]))]).toEqual([9]);
    expect(host.requests).toEqual([A, B]);
  });

  it('stops at the first answer', async () => {
    host.objects.set(A, Uint8Array.from([1]));
    host.objects.set(B, Uint8Array.from([2]));
    expect([...(await fetchFirst([A, B]))]).toEqual([1]);
    expect(host.requests).toEqual([A]);
  });

  it("fails with an error object carrying the last URL's text", async () => {
    host.refusing.add('b.test');
    const error = await rejection(fetchFirst([A, B]));
    expect(error).toBeInstanceOf(Error);
    expect((error as Error).message).toBe(`error sending request for url (${B})`);
  });

  it('fails with "No URLs to try" and makes no request for an empty list', async () => {
    const error = await rejection(fetchFirst([]));
    expect((error as Error).message).toBe('No URLs to try');
    expect(host.requests).toEqual([]);
  });
});

describe('batches', () => {
  const settled = (promises: Array<Promise<unknown>>) =>
    Promise.all(
      promises.map((p) =>
        p.then(
          (value) => ({ value }),
          (error: unknown) => ({ error }),
        ),
      ),
    );
  const single = (call: BatchedCall) => invoke(call.name, call.args, { bytes: call.bytes });

  it.each([
    ['the raw form', false],
    ['the JSON array text', true],
  ])('settle each call as invoke settles it, with byte results in %s', async (_, jsonOnly) => {
    host.jsonOnly = jsonOnly;
    host.objects.set(A, Uint8Array.from([0, 10, 255]));
    host.objects.set(B, Uint8Array.from([]));
    const calls: BatchedCall[] = [
      { name: 'fetch_url', args: { url: A }, bytes: true },
      { name: 'fetch_url', args: { url: B }, bytes: true },
      { name: 'fetch_range', args: { url: A, offset: 1, size: 1 }, bytes: true },
      { name: 'fetch_url', args: { url: A } },
      { name: 'fetch_url', args: { url: 'http://c.test/missing' }, bytes: true },
      { name: 'fetch_url', args: {}, bytes: true },
      { name: 'Fetch_url', args: { url: A } },
    ];
    const batched = await settled(invokeBatch(calls, 3));
    expect(host.batches).toEqual([calls.length]);
    expect(batched).toEqual(await settled(calls.map(single)));
    expect(batched[0]).toEqual({ value: Uint8Array.from([0, 10, 255]) });
    expect(batched[6]).toEqual({ error: 'Command Fetch_url not found' });
  });

  it('hand each answer over as it arrives, not when the batch ends', async () => {
    host.objects.set(A, Uint8Array.from([1]));
    host.objects.set(B, Uint8Array.from([2]));
    host.delays.set(B, 300);
    const [fast, slow] = fetchUrls([A, B], 2);
    const first = await Promise.race([fast.then(() => 'fast'), slow.then(() => 'slow')]);
    expect(first).toBe('fast');
    expect([...(await slow)]).toEqual([2]);
  });

  it('fail every call not yet answered when the stream breaks, with one text', async () => {
    for (const url of [A, B, 'http://c.test/x', 'http://d.test/x']) host.objects.set(url, Uint8Array.from([7]));
    host.delays.set('http://c.test/x', 50);
    host.delays.set('http://d.test/x', 50);
    host.cutBatchAfter = 2;
    const outcomes = await settled(fetchUrls([A, B, 'http://c.test/x', 'http://d.test/x'], 2));
    expect(outcomes.slice(0, 2)).toEqual([{ value: Uint8Array.from([7]) }, { value: Uint8Array.from([7]) }]);
    const texts = outcomes.slice(2).map((outcome) => (outcome as { error: unknown }).error);
    expect(typeof texts[0]).toBe('string');
    expect(texts[0]).not.toBe('');
    expect(texts[1]).toBe(texts[0]);
  });

  it("let a group's next part go once the host holds this one, before its answers; or once it failed", async () => {
    host.objects.set(A, Uint8Array.from([1]));
    host.delays.set(A, 300);
    const call: BatchedCall = { name: 'fetch_url', args: { url: A }, bytes: true };
    let answered = false;
    await new Promise<void>((accepted) => {
      const [answer] = invokeBatch([call], 1, { group: 'g', part: 0, accepted });
      void answer.then(() => (answered = true));
    });
    expect(answered).toBe(false);
    setBridgeAddress('http://127.0.0.1:9/ipc/');
    try {
      let failed: Promise<unknown> = Promise.resolve();
      await new Promise<void>((accepted) => {
        [failed] = invokeBatch([call], 1, { group: 'g', part: 1, accepted });
        failed.catch(() => {});
      });
      await expect(failed).rejects.toBeTypeOf('string');
    } finally {
      setBridgeAddress(host.base);
    }
  });

  it('fail every call with the text a single call gets when the bridge cannot be reached', async () => {
    setBridgeAddress('http://127.0.0.1:9/ipc/');
    try {
      const alone = await rejection(fetchUrl(A));
      expect(typeof alone).toBe('string');
      expect(await settled(fetchUrls([A, B], 2))).toEqual([{ error: alone }, { error: alone }]);
    } finally {
      setBridgeAddress(host.base);
    }
  });
});
