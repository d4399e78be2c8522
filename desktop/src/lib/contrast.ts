// Text contrast against a background, by the relative luminance of WCAG 2.

const HEX6 = /^#?([0-9a-fA-F]{6})$/;

/** The text's red, green and blue channels (0 to 255), or null unless six hex digits with an optional "#". */
function channels(colour: string): [number, number, number] | null {
  const m = HEX6.exec(colour.trim());
  if (!m) return null;
  const n = parseInt(m[1], 16);
  return [(n >> 16) & 0xff, (n >> 8) & 0xff, n & 0xff];
}

function linear(c: number): number {
  const s = c / 255;
  return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
}

function luminanceOf(rgb: [number, number, number] | null): number {
  if (!rgb) return 0.5;
  const [r, g, b] = rgb.map(linear);
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

/** Relative luminance; a text that is not a six-digit colour counts as 0.5. */
export function luminance(colour: string): number {
  return luminanceOf(channels(colour));
}

/** The contrast ratio of two colours, from 1 to 21. */
export function contrastRatio(a: string, b: string): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

/** The minimum ratio of body text to its background. */
export const MIN_TEXT_CONTRAST = 4.5;
const MAX_STEPS = 24;
const STEP = 10;

function hex(rgb: number[]): string {
  return '#' + rgb.map((c) => c.toString(16).padStart(2, '0')).join('');
}

/**
 * The foreground to use on `bg`: `fg` itself when it reads well enough (or is
 * not a six-digit colour), else `fg` darkened or lightened (away from the
 * background) in steps of 10 per channel until it does, or black or white
 * when 24 steps are not enough.
 */
export function fixContrast(bg: string, fg: string): string {
  const rgb = channels(fg);
  if (!rgb || contrastRatio(bg, fg) >= MIN_TEXT_CONTRAST) return fg;
  const darken = luminanceOf(rgb) < luminance(bg);
  return stepped(bg, rgb, darken) ?? (darken ? '#000000' : '#ffffff');
}

/** `rgb` darkened or lightened in steps of 10 until it reads on `bg`; null when 24 steps are not enough. */
function stepped(bg: string, rgb: number[], darken: boolean): string | null {
  const delta = darken ? -STEP : STEP;
  let current = rgb;
  for (let i = 0; i < MAX_STEPS; i++) {
    current = current.map((c) => Math.min(255, Math.max(0, c + delta)));
    const next = hex(current);
    if (contrastRatio(bg, next) >= MIN_TEXT_CONTRAST) return next;
  }
  return null;
}

/**
 * Like `fixContrast`, for a text colour the user did not choose (a theme's
 * own): when moving away from the background cannot reach the minimum (text
 * a shade lighter than a near-white ground), it moves the other way, and
 * ends at black or white, whichever reads better.
 */
export function readableText(bg: string, fg: string): string {
  const fixed = fixContrast(bg, fg);
  const rgb = channels(fg);
  if (!rgb || contrastRatio(bg, fixed) >= MIN_TEXT_CONTRAST) return fixed;
  const darkened = luminanceOf(rgb) < luminance(bg);
  const other = stepped(bg, rgb, !darkened);
  if (other) return other;
  return contrastRatio(bg, '#000000') >= contrastRatio(bg, '#ffffff') ? '#000000' : '#ffffff';
}
