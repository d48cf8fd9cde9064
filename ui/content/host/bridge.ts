// The page's only way out: named commands posted to the host's bridge.
import { AnswerFrameReader, answerKinds, type AnswerFrame } from './answerFrames.ts';
import { decodeJsonByteArray } from './jsonBytes.ts';
import { utf8Decode } from '../bytes/bytes.ts';

export interface InvokeOptions {
  /** The result is bytes: ask for the raw form and always resolve with a Uint8Array. */
  bytes?: boolean;
}

declare global {
  // Set by the app shell's injected script to its bridge base.
  var __QUILLFERN_IPC__: string | undefined;
}

let configuredBase: string | null = null;

/** Fixes the bridge base (Node-side tests and benchmarks); call before the first command. */
export function setBridgeAddress(base: string): void {
  configuredBase = base;
}

function bridgeBase(): string {
  return configuredBase ?? globalThis.__QUILLFERN_IPC__ ?? '/ipc/';
}

/** The text a failure carries: an error's message, or the bridge's plain text as it came. */
export function errorText(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure);
}

/**
 * Sends one command. Resolves with its result; rejects with the host's error
 * text as a plain string, as the host sent it.
 */
export async function invoke(name: string, args: Record<string, unknown> = {}, options?: InvokeOptions): Promise<unknown> {
  const wantBytes = options?.bytes === true;
  let response: Response;
  try {
    response = await fetch(bridgeBase() + encodeURIComponent(name), {
      // PUT, not POST: the web view opens a new connection for every POST, which is not
      // idempotent, and keeps one alive for PUT; PUT's preflight is cached.
      method: 'PUT',
      headers: {
        'Content-Type': 'text/plain;charset=UTF-8',
        Accept: wantBytes ? 'application/octet-stream' : 'application/json',
      },
      body: JSON.stringify(args),
    });
  } catch (error) {
    throw errorText(error);
  }
  const type = response.headers.get('Content-Type') ?? '';
  if (response.ok && type.startsWith('application/octet-stream')) {
    return new Uint8Array(await response.arrayBuffer());
  }
  const text = await response.text();
  if (!response.ok) throw refusalText(response.status, text);
  return decodeResult(text, wantBytes);
}

/** What a call rejects with when the bridge refuses it: the JSON string it sent, else a description. */
function refusalText(status: number, text: string): string {
  let message: unknown;
  try {
    message = JSON.parse(text);
  } catch {
    message = text;
  }
  return typeof message === 'string' ? message : `Bridge answered ${status}: ${text}`;
}

function decodeResult(text: string, wantBytes: boolean): unknown {
  try {
    return wantBytes ? decodeJsonByteArray(text) : JSON.parse(text);
  } catch (error) {
    throw errorText(error);
  }
}

/** One call of `invokeBatch`: a command name, its arguments, and whether the result is bytes. */
export interface BatchedCall {
  name: string;
  args: Record<string, unknown>;
  bytes?: boolean;
}

/**
 * Consecutive batches that share one width on the host: the calls of all the parts start in
 * order, at most `width` running in all. `accepted` is called as soon as the host holds the part
 * or its request has failed (and again at its end), so that the next part cannot overtake it.
 */
export interface BatchPart {
  group: string;
  part: number;
  accepted: () => void;
}

interface Settler {
  resolve: (value: unknown) => void;
  reject: (text: string) => void;
}

/**
 * Sends the calls in one request. The host starts them in order, at most `width` at a time, and
 * streams each answer back as it finishes; each promise settles exactly as `invoke` would for
 * its call, as soon as that answer arrives.
 */
export function invokeBatch(calls: readonly BatchedCall[], width: number, part?: BatchPart): Promise<unknown>[] {
  const settlers: Array<Settler | null> = [];
  const answers = calls.map((_, i) => new Promise<unknown>((resolve, reject) => (settlers[i] = { resolve, reject })));
  // Each call settles once: the first answer for its index wins.
  const settle = (index: number, outcome: (settler: Settler) => void) => {
    const settler = settlers[index];
    settlers[index] = null;
    if (settler) outcome(settler);
  };
  const failUnanswered = (text: string) => settlers.forEach((_, i) => settle(i, (settler) => settler.reject(text)));
  const take = (frame: AnswerFrame) =>
    settle(frame.index, ({ resolve, reject }) => {
      const wantBytes = calls[frame.index].bytes === true;
      if (frame.kind === answerKinds.bytes) return resolve(frame.payload);
      if (frame.kind === answerKinds.error) return reject(utf8Decode(frame.payload));
      try {
        resolve(decodeResult(utf8Decode(frame.payload), wantBytes));
      } catch (text) {
        reject(text as string);
      }
    });
  void streamAnswers(calls, width, take, part)
    .then(failUnanswered, (failure: unknown) => failUnanswered(errorText(failure)))
    .finally(() => part?.accepted());
  return answers;
}

/**
 * Sends `count` batch requests as parts 0, 1, ... of one new group (see `BatchPart`). `send`
 * makes a part's request and returns what settles once the page has taken all its answers. A
 * part goes out once the one before it has reached the host, so that the host's places never
 * wait for the page, and once the one before that has settled: at most two requests are open,
 * so that the web view never holds much of their answers while the page is busy. Resolves once
 * the last part has settled.
 */
export async function sendInParts(count: number, groupName: string, send: (part: BatchPart) => Promise<unknown>): Promise<void> {
  const group = `${groupName}-${Date.now()}-${Math.random()}`;
  let draining: Promise<unknown> = Promise.resolve();
  for (let part = 0; part < count; part++) {
    let accepted = () => {};
    const held = new Promise<void>((resolve) => (accepted = resolve));
    const settled = send({ group, part, accepted });
    await held;
    await draining;
    draining = settled;
  }
  await draining;
}

/** Hands each answer of the batch to `take` as it arrives; resolves with the text for calls left unanswered. */
async function streamAnswers(
  calls: readonly BatchedCall[],
  width: number,
  take: (frame: AnswerFrame) => void,
  part?: BatchPart,
): Promise<string> {
  const sent = fetch(bridgeBase().replace(/ipc\/$/, 'ipc-batch'), {
    method: 'PUT',
    headers: { 'Content-Type': 'text/plain;charset=UTF-8', Accept: 'application/octet-stream' },
    body: JSON.stringify(part ? { width, group: part.group, part: part.part, calls } : { width, calls }),
  });
  if (part) sent.then(part.accepted, part.accepted);
  const response = await sent;
  if (!response.ok || response.body === null) return refusalText(response.status, await response.text());
  const reader = response.body.getReader();
  const frames = new AnswerFrameReader();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    frames.push(value).forEach(take);
  }
  return frames.midFrame ? 'Bridge answer ended inside an answer' : 'Bridge answer ended before every call was answered';
}

/** A whole URL's body, through the host's `fetch_url`. Rejects with the host's text. */
export function fetchUrl(url: string): Promise<Uint8Array> {
  return invoke('fetch_url', { url }, { bytes: true }) as Promise<Uint8Array>;
}

/**
 * The body of each URL, all asked for in one bridge request, `width` at a time (shared with the
 * other parts of `part`'s group, if given); one promise per URL.
 */
export function fetchUrls(urls: readonly string[], width: number, part?: BatchPart): Promise<Uint8Array>[] {
  return invokeBatch(
    urls.map((url) => ({ name: 'fetch_url', args: { url }, bytes: true })),
    width,
    part,
  ) as Promise<Uint8Array>[];
}

/** `size` bytes from `offset` of a URL, through the host's `fetch_range`. */
export function fetchRange(url: string, offset: number, size: number): Promise<Uint8Array> {
  return invoke('fetch_range', { url, offset, size }, { bytes: true }) as Promise<Uint8Array>;
}

/** What `attempt` gives for the first URL it succeeds on, trying them one after another; else the last failure. */
export async function firstSuccess<T>(urls: readonly string[], attempt: (url: string) => Promise<T>): Promise<T> {
  let lastError: Error | null = null;
  for (const url of urls) {
    try {
      return await attempt(url);
    } catch (error) {
      lastError = error instanceof Error ? error : new Error(String(error));
    }
  }
  throw lastError ?? new Error('No URLs to try');
}

/** The body of the first URL that answers, trying them one after another. */
export function fetchFirst(urls: readonly string[]): Promise<Uint8Array> {
  return firstSuccess(urls, fetchUrl);
}
