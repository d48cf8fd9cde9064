// Work over a whole tree done in short slices between other work, so that the page stays responsive.

/** The time one slice may take, in ms. */
const SLICE_MS = 8;

/**
 * Calls `step` with a deadline (a `performance.now()` time), and again after other work each
 * time it answers false, until it answers true; gives the function that stops it.
 */
export function workWhileIdle(step: (deadline: number) => boolean): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const slice = () => {
    if (!step(performance.now() + SLICE_MS)) timer = setTimeout(slice, 0);
  };
  timer = setTimeout(slice, 0);
  return () => clearTimeout(timer);
}
