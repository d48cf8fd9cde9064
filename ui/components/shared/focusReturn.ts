// A windowed list draws only the rows in view: by the time focus is to go back to an element,
// the list may no longer draw its row, or the list itself may have been replaced. Such a list
// says what stands in for the elements it draws.

export interface FocusStandIns {
  /** Called while `element` is drawn; gives what focuses its like once the element is gone. */
  standInFor(element: HTMLElement): () => void;
  /** Focuses the list itself. */
  focusList(): void;
}

const lists = new WeakMap<Element, FocusStandIns>();

/** Lets `list` answer for the elements drawn within it, until the function returned is called. */
export function keepFocusStandIns(list: Element, standIns: FocusStandIns): () => void {
  lists.set(list, standIns);
  return () => lists.delete(list);
}

function listHolding(element: Element): Element | null {
  for (let node = element.parentElement; node; node = node.parentElement) if (lists.has(node)) return node;
  return null;
}

/**
 * Gives what focuses `element` again later: the element while it is in the document; else, when
 * a list drew it, what that list offers in its place, or the list drawn where that list was.
 */
export function focusReturnTo(element: HTMLElement): () => void {
  const list = listHolding(element);
  if (!list) return () => element.focus();
  const standIn = lists.get(list)!.standInFor(element);
  const place = list.parentElement;
  return () => {
    if (element.isConnected) element.focus();
    else if (list.isConnected) standIn();
    else {
      const replacement = place && [...place.children].find((child) => lists.has(child));
      if (replacement) lists.get(replacement)!.focusList();
    }
  };
}
