import { describe, expect, it } from 'vitest';
import { contrastRatio, fixContrast, luminance, readableText } from './contrast';

describe('fixContrast', () => {
  it.each([
    ['a grey too light on the default background is darkened in three steps', '#eef1ee', '#8a8a8a', '#6c6c6c'],
    ['a grey too dark on the dark background is lightened in five steps', '#070908', '#4d4d4d', '#7f7f7f'],
    ['the default pair reads well and stays', '#eef1ee', '#14181a', '#14181a'],
    ['a three-digit colour is not corrected', '#eef1ee', '#fff', '#fff'],
    ['white on the light background cannot get lighter and ends as white', '#eef1ee', '#ffffff', '#ffffff'],
    ['a colour without its "#" is corrected like one with it', '#eef1ee', '8a8a8a', '#6c6c6c'],
    ['upper-case digits read as lower-case; the answer is lower-case', '#EEF1EE', '#8A8A8A', '#6c6c6c'],
    ['twenty-four steps that do not reach 4.5 end in black', '#5a5a5a', '#505050', '#000000'],
  ])('%s', (_name, bg, fg, expected) => {
    expect(fixContrast(bg, fg)).toBe(expected);
  });

  it('a background that is not a colour counts as luminance 0.5', () => {
    expect(luminance('teal')).toBe(0.5);
    const fixed = fixContrast('teal', '#808080');
    expect(fixed).not.toBe('#808080');
    expect(contrastRatio('teal', fixed)).toBeGreaterThanOrEqual(4.5);
  });

  it('the ratio is WCAG’s: black on white is 21, a colour on itself 1', () => {
    expect(contrastRatio('#000000', '#ffffff')).toBeCloseTo(21, 5);
    expect(contrastRatio('#ffffff', '#000000')).toBeCloseTo(21, 5);
    expect(contrastRatio('#4f7a66', '#4f7a66')).toBe(1);
  });
});

describe('readableText', () => {
  it.each([
    ['a readable text stays', '#eef1ee', '#14181a', '#14181a'],
    ['a text the usual direction mends is mended the same way', '#eef1ee', '#8a8a8a', '#6c6c6c'],
    ['a text a shade lighter than a near-white ground turns dark, where fixContrast stops at white', '#f5f5f5', '#fefefe', '#686868'],
  ])('%s', (_name, bg, fg, expected) => {
    expect(readableText(bg, fg)).toBe(expected);
    expect(contrastRatio(bg, expected)).toBeGreaterThanOrEqual(4.5);
  });
});
