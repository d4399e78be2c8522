import { isImeComposing } from './ime';

export interface GlobalKeyActions {
  openPalette: () => void;
  newSession: () => void;
  closeOverlays: () => void;
}

/** The frame's shortcuts; text fields included, so Ctrl+K works while typing. */
export function handleGlobalKey(e: KeyboardEvent, actions: GlobalKeyActions): void {
  // A key that an input method takes (Escape ends its composition) is its alone.
  if (isImeComposing(e)) return;
  if (e.key === 'Escape') {
    actions.closeOverlays();
    return;
  }
  if (!(e.ctrlKey || e.metaKey)) return;
  const key = e.key.toLowerCase();
  if (key === 'k') {
    e.preventDefault();
    actions.openPalette();
  } else if (key === 'n') {
    e.preventDefault();
    actions.newSession();
  }
}

/** Installs the listener on the window; returns its removal. */
export function installGlobalKeys(target: Window, actions: GlobalKeyActions): () => void {
  const listener = (e: KeyboardEvent) => handleGlobalKey(e, actions);
  target.addEventListener('keydown', listener);
  return () => target.removeEventListener('keydown', listener);
}
