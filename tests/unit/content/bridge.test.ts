import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { fetchFirst, fetchRange, fetchUrl, invoke, setBridgeAddress } from '../../../ui/content/index.ts';
import { startFakeHost, type FakeHost } from './fakeHost.ts';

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
