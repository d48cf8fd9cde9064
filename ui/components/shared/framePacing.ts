/**
 * Passes values on at most once per `gapMs` and then on an animation frame, the last one given
 * winning; the first goes on at once. `cancel` drops a value still waiting.
 */
export function pacedUpdates<T>(apply: (value: T) => void, gapMs: number): { push: (value: T) => void; cancel: () => void } {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let frame: number | null = null;
  let waiting: { value: T } | null = null;
  let lastApplied = -Infinity;
  const applyWaiting = () => {
    frame = null;
    const last = waiting!;
    waiting = null;
    lastApplied = Date.now();
    apply(last.value);
  };
  const afterGap = () => {
    timer = null;
    frame = requestAnimationFrame(applyWaiting);
  };
  const push = (value: T) => {
    if (lastApplied === -Infinity) {
      lastApplied = Date.now();
      apply(value);
      return;
    }
    waiting = { value };
    if (timer !== null || frame !== null) return;
    timer = setTimeout(afterGap, Math.max(0, lastApplied + gapMs - Date.now()));
  };
  const cancel = () => {
    if (timer !== null) clearTimeout(timer);
    if (frame !== null) cancelAnimationFrame(frame);
    timer = frame = null;
    waiting = null;
  };
  return { push, cancel };
}
