import { describe, expect, it } from 'vitest';
import { isImeComposing, type ImeKeyEvent } from './ime';

describe('isImeComposing', () => {
  it.each<[string, ImeKeyEvent, boolean]>([
    ['an Enter while composing', { keyCode: 13, nativeEvent: { isComposing: true } }, true],
    ['the composing key code without the flag', { keyCode: 229, nativeEvent: { isComposing: false } }, true],
    ['a plain Enter', { keyCode: 13, nativeEvent: { isComposing: false } }, false],
    ['an event without either', {}, false],
    ['a DOM event while composing', { keyCode: 27, isComposing: true }, true],
    ['a plain DOM Escape', { keyCode: 27, isComposing: false }, false],
  ])('%s: %s', (_name, e, want) => {
    expect(isImeComposing(e)).toBe(want);
  });
});
