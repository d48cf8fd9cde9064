import { describe, expect, it } from 'vitest';
import { AnswerFrameReader, type AnswerFrame } from '../../../../ui/content/host/answerFrames.ts';
import { answerFrame } from '../fakeHost.ts';

const frames: Array<[number, number, number[]]> = [
  [3, 0, [...Buffer.from('17')]],
  [0, 1, []],
  [70_000, 2, [...Buffer.from('HTTP 404 Not Found')]],
  [1, 1, Array.from({ length: 300 }, (_, i) => i & 0xff)],
  [2, 0, []],
];
const stream = Buffer.concat(frames.map(([index, kind, payload]) => answerFrame(index, kind, Uint8Array.from(payload))));
const plain = (read: AnswerFrame[]) => read.map(({ index, kind, payload }) => [index, kind, [...payload]]);

/** Feeds the stream cut at the given offsets; gives the frames in order and whether a frame was left open. */
function readCutAt(cuts: number[]): { read: AnswerFrame[]; midFrame: boolean } {
  const reader = new AnswerFrameReader();
  const read: AnswerFrame[] = [];
  let from = 0;
  for (const to of [...cuts, stream.length]) {
    read.push(...reader.push(Uint8Array.from(stream.subarray(from, to))));
    from = to;
  }
  return { read, midFrame: reader.midFrame };
}

describe('answer frames', () => {
  it('reads every frame whole, in order, wherever one cut falls', () => {
    for (let cut = 0; cut <= stream.length; cut++) {
      const { read, midFrame } = readCutAt([cut]);
      expect(plain(read), `cut at ${cut}`).toEqual(frames);
      expect(midFrame).toBe(false);
    }
  });

  it('reads them byte by byte and wherever two cuts fall', () => {
    expect(plain(readCutAt(Array.from({ length: stream.length }, (_, i) => i)).read)).toEqual(frames);
    for (let first = 0; first <= stream.length; first += 7) {
      for (let second = first; second <= stream.length; second += 5) {
        expect(plain(readCutAt([first, second]).read), `cuts at ${first} and ${second}`).toEqual(frames);
      }
    }
  });

  it('gives each payload an array of its own, not a view into the chunk', () => {
    const read = new AnswerFrameReader().push(Uint8Array.from(stream));
    expect(read[3].payload.byteOffset).toBe(0);
    expect(read[3].payload.buffer.byteLength).toBe(300);
  });

  it('knows when the stream stops inside a frame', () => {
    for (const end of [1, 12, 13, 14]) {
      const reader = new AnswerFrameReader();
      reader.push(Uint8Array.from(stream.subarray(0, end)));
      expect(reader.midFrame, `stopped at ${end}`).toBe(true);
    }
  });
});
