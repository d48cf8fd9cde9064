/**
 * Passes values on at most once per animation frame, the last one given winning; the first
 * goes on at once. `cancel` drops a value still waiting for its frame.
 */
export function oncePerFrame<T>(apply: (value: T) => void): { push: (value: T) => void; cancel: () => void } {
  let frame: number | null = null;
  let waiting: { value: T } | null = null;
  let started = false;
  const push = (value: T) => {
    if (!started) {
      started = true;
      apply(value);
      return;
    }
    waiting = { value };
    frame ??= requestAnimationFrame(() => {
      frame = null;
      const last = waiting!;
      waiting = null;
      apply(last.value);
    });
  };
  const cancel = () => {
    if (frame !== null) cancelAnimationFrame(frame);
    frame = null;
    waiting = null;
  };
  return { push, cancel };
}
