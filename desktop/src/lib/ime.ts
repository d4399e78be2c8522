/**
 * The parts of a key event that tell an input method's keys apart: React's
 * event carries the flag on its native event, the DOM's own event directly.
 */
export interface ImeKeyEvent {
  keyCode?: number;
  isComposing?: boolean;
  nativeEvent?: { isComposing?: boolean };
}

/**
 * True while an input method is composing: its Enter confirms a candidate and
 * its Escape cancels the composition; neither may act on the page. WebKit
 * reports such keys with keyCode 229 and, at the composition's end, without
 * `isComposing`.
 */
export function isImeComposing(e: ImeKeyEvent): boolean {
  return e.isComposing === true || e.nativeEvent?.isComposing === true || e.keyCode === 229;
}
