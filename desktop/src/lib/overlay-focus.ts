// Focus for overlays (dialogs and menus): opening one moves the focus into it,
// Tab and Shift+Tab stay inside while it is open, and closing it gives the
// focus back to the element that had it. Escape and clicks are left to the
// overlay itself (the frame closes overlays through the store).
import { useEffect, type RefObject } from 'react';
import { createFocusTrap } from 'focus-trap';

export interface OverlayFocusOptions {
  /** The element to focus on opening; the overlay's first control when absent. */
  initial?: RefObject<HTMLElement>;
}

/**
 * Where the focus goes back to when an overlay closes: the element that had
 * it before, unless that is gone from the page, or the focus has meanwhile
 * moved on to something outside the overlay (a field the overlay's action
 * opened, another overlay).
 */
export function returnTarget(opener: Element | null, overlay: Element, active: Element | null): HTMLElement | false {
  if (!(opener instanceof HTMLElement) || !opener.isConnected) return false;
  const focusMovedOn = active !== null && active !== active.ownerDocument.body && !overlay.contains(active);
  return focusMovedOn ? false : opener;
}

/**
 * Traps the focus in `container` while the calling component is mounted. The
 * container should take focus itself (tabIndex -1): it holds the focus when
 * it has no control.
 */
export function useOverlayFocus(container: RefObject<HTMLElement>, options: OverlayFocusOptions = {}): void {
  const { initial } = options;
  useEffect(() => {
    const el = container.current;
    if (!el) return;
    const opener = el.ownerDocument.activeElement;
    const trap = createFocusTrap(el, {
      initialFocus: () => initial?.current ?? undefined,
      fallbackFocus: el,
      escapeDeactivates: false,
      allowOutsideClick: true,
      // Synchronous both ways: an overlay that opens as another closes (the
      // palette's "配对设备…") takes over the focus the closing one gave back.
      delayInitialFocus: false,
      delayReturnFocus: false,
      setReturnFocus: () => returnTarget(opener, el, el.ownerDocument.activeElement),
      tabbableOptions: { displayCheck: 'full-native' },
    });
    trap.activate();
    return () => {
      trap.deactivate();
    };
  }, [container, initial]);
}
