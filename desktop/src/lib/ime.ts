/** The parts of a key event that tell an input method's keys apart. */
export interface ImeKeyEvent {
  keyCode?: number;
  nativeEvent?: { isComposing?: boolean };
}

/**
 * True while an input method is composing: its Enter confirms a candidate and
 * must not submit the field. WebKit reports such keys with keyCode 229 and,
 * at the composition's end, without `isComposing`.
 */
export function isImeComposing(e: ImeKeyEvent): boolean {
  return e.nativeEvent?.isComposing === true || e.keyCode === 229;
}
