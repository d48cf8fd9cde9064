// Reads the answers of a call batch from its stream, however the stream is cut into chunks.
// Each answer: the call's index (u32), its kind (u8), the payload's length (u64), all
// little-endian, then the payload.

export const answerKinds = { json: 0, bytes: 1, error: 2 } as const;
const headSize = 13;

export interface AnswerFrame {
  index: number;
  kind: number;
  /** An array of its own, never a view into a chunk. */
  payload: Uint8Array;
}

export class AnswerFrameReader {
  private readonly head = new Uint8Array(headSize);
  private readonly headView = new DataView(this.head.buffer);
  private headFill = 0;
  private payload: Uint8Array | null = null;
  private payloadFill = 0;

  /** True while a frame has begun and not ended: the stream must not end here. */
  get midFrame(): boolean {
    return this.headFill > 0 || this.payload !== null;
  }

  /** The frames that this chunk completes, in stream order. */
  push(chunk: Uint8Array): AnswerFrame[] {
    const frames: AnswerFrame[] = [];
    let at = 0;
    while (at < chunk.length) {
      if (this.payload === null) {
        const take = Math.min(headSize - this.headFill, chunk.length - at);
        this.head.set(chunk.subarray(at, at + take), this.headFill);
        this.headFill += take;
        at += take;
        if (this.headFill < headSize) break;
        const length = this.headView.getUint32(5, true) + this.headView.getUint32(9, true) * 2 ** 32;
        this.payload = new Uint8Array(length);
        this.payloadFill = 0;
      }
      const take = Math.min(this.payload.length - this.payloadFill, chunk.length - at);
      this.payload.set(chunk.subarray(at, at + take), this.payloadFill);
      this.payloadFill += take;
      at += take;
      if (this.payloadFill < this.payload.length) break;
      frames.push({ index: this.headView.getUint32(0, true), kind: this.head[4], payload: this.payload });
      this.payload = null;
      this.headFill = 0;
    }
    return frames;
  }
}
