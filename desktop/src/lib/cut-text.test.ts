import { describe, expect, it } from 'vitest';
import { cutText, cutWithEllipsis } from './cut-text';

describe('cutting text', () => {
  const s = 'a'.repeat(39) + '😀tail';

  it.each([
    [40, 'a'.repeat(39), 'a'.repeat(39) + '…'],
    [41, 'a'.repeat(39) + '😀', 'a'.repeat(39) + '😀…'],
    [0, '', '…'],
    [s.length, s, s],
  ])('at %i units never leaves half of a surrogate pair', (max, plain, marked) => {
    expect(cutText(s, max)).toBe(plain);
    expect(cutWithEllipsis(s, max)).toBe(marked);
  });

  it('a text within the length is kept as it is, without a mark', () => {
    expect(cutText('short', 40)).toBe('short');
    expect(cutWithEllipsis('short', 5)).toBe('short');
  });
});
