import type { RefObject } from 'preact';
import { useLayoutEffect } from 'preact/hooks';
import { focusReturnTo } from './focusReturn.ts';

/**
 * While the overlay is shown, everything beside it and beside each of its ancestors is inert,
 * so that neither the keyboard nor the pointer reaches what it covers. Focus moves to `first`
 * and, when the overlay goes, back to the element that had it, or to what stands in for it in a
 * windowed list that no longer draws it.
 */
export function useModal(overlay: RefObject<HTMLElement>, first: RefObject<HTMLElement>): void {
  useLayoutEffect(() => {
    const giveFocusBack = document.activeElement instanceof HTMLElement ? focusReturnTo(document.activeElement) : null;
    const covered: Element[] = [];
    for (let node = overlay.current; node?.parentElement && node !== document.body; node = node.parentElement) {
      for (const sibling of node.parentElement.children) {
        // Content that something else made inert stays so when the overlay goes.
        if (sibling === node || sibling.hasAttribute('inert')) continue;
        sibling.setAttribute('inert', '');
        covered.push(sibling);
      }
    }
    first.current?.focus();
    return () => {
      for (const element of covered) element.removeAttribute('inert');
      giveFocusBack?.();
    };
  }, []);
}
