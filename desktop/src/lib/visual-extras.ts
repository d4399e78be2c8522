// The appearance extras (accent, background and text colours, code font and
// size, chat width, contrast) on the document root: checked before they reach
// a style property, and applied after the theme so that they survive it.
import { themes, type ThemeName } from '@tidewright/shared/theme';
import type { KernelConfig } from '@tidewright/shared/types';
import { DEFAULTS, slice, type SettingsSlices } from './settings-schema';
import { fixContrast, readableText } from './contrast';

export type AppearanceExtra = SettingsSlices['appearance_extra'];
type ExtraKey = keyof AppearanceExtra;

export const CODE_SIZE_MIN = 11;
export const CODE_SIZE_MAX = 18;

/** Chat widths other than "cozy", whose 800px is the stylesheet's own. */
const CHAT_WIDTHS: Readonly<Record<string, string>> = { compact: '680px', wide: '980px' };
/** Shares of the text colour in the border and the hover fill; "normal" keeps the theme's own. */
const CONTRAST_SHARES: Readonly<Record<string, [string, string]>> = { soft: ['10%', '4%'], strong: ['24%', '10%'] };

/** The table's own entry for a text key; nothing for any other key or a member every object has. */
function own<T>(table: Readonly<Record<string, T>>, key: unknown): T | undefined {
  return typeof key === 'string' && Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined;
}

/** A colour as CSS reads it and nothing more: "#" and three or six hex digits. */
export function isColour(value: unknown): value is string {
  return typeof value === 'string' && /^#(?:[0-9a-fA-F]{3}|[0-9a-fA-F]{6})$/.test(value);
}

/** A font-family list: names, quoted or not, separated by commas; no other CSS. */
export function isFontList(value: unknown): value is string {
  return typeof value === 'string' && value.length <= 300 && /^[\p{L}\p{N} ,'"._+&-]*\p{L}[\p{L}\p{N} ,'"._+&-]*$/u.test(value);
}

function isCodeSize(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value) && value >= CODE_SIZE_MIN && value <= CODE_SIZE_MAX;
}

function oneOf(...values: string[]): (value: unknown) => boolean {
  return (value) => typeof value === 'string' && values.includes(value);
}

/** What each field must be before it may stand in the extras. */
const FIELD_CHECKS: Readonly<Record<ExtraKey, (value: unknown) => boolean>> = {
  mode: oneOf('light', 'dark', 'system'),
  accent: isColour,
  bg: isColour,
  fg: isColour,
  auto_wallpaper: (v) => typeof v === 'boolean',
  contrast: oneOf('soft', 'normal', 'strong'),
  code_font: isFontList,
  code_size: isCodeSize,
  chat_width: oneOf('compact', 'cozy', 'wide'),
};

/** True for a field of the extras; the others are carried along untouched. */
export function isExtraKey(key: string): key is ExtraKey {
  return Object.prototype.hasOwnProperty.call(FIELD_CHECKS, key);
}

/** Whether `value` may stand in the extras' field `key`. */
export function validExtra(key: ExtraKey, value: unknown): boolean {
  return FIELD_CHECKS[key](value);
}

/**
 * The configuration's extras with their defaults filled in where a field is
 * missing. Stored fields stay as they are, also those that fail the panel's
 * checks (a size or font another client wrote): they are never applied, and a
 * save of the panel writes them back unchanged. Fields the extras do not know
 * stay as well.
 */
export function storedVisualExtras(config: KernelConfig | null | undefined): AppearanceExtra {
  return slice(config, 'appearance_extra');
}

const THEME_COLOURS = { accent: 'accent', bg: 'bgBase', fg: 'textPrimary' } as const;
const COLOUR_PROPS = { accent: '--tdw-color-accent', bg: '--tdw-color-bg-base', fg: '--tdw-color-text-primary' } as const;

function themeOf(root: HTMLElement): ThemeName {
  return root.getAttribute('data-theme') === 'dark' ? 'dark' : 'light';
}

/**
 * Whether the extras' own colour for `key` stands in `theme`. The colours
 * were chosen for the extras' mode (the mode control switches the theme with
 * it), so they stand only in that theme ("system": in either); a colour left
 * at its default (the light theme's own) leaves every theme its own.
 */
function ownColour(extras: AppearanceExtra, key: keyof typeof THEME_COLOURS, theme: ThemeName): boolean {
  const value: unknown = extras[key];
  const forTheme = extras.mode === 'system' || extras.mode === theme;
  return forTheme && isColour(value) && value.toLowerCase() !== DEFAULTS.appearance_extra[key];
}

/** A colour of the extras where it stands in `theme`, else the theme's own. */
function colourFor(extras: AppearanceExtra, key: keyof typeof THEME_COLOURS, theme: ThemeName): string {
  return ownColour(extras, key, theme) ? (extras[key] as string) : themes[theme].color[THEME_COLOURS[key]];
}

type Rgb = [number, number, number];

/** The channels of "#rgb", "#rrggbb" or "rgb(a)(r, g, b[, a])" (the forms of the extras and the tokens), with the alpha. */
function parseColour(colour: string): [Rgb, number] | null {
  const hex = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(colour.trim());
  if (hex) {
    const digits = hex[1].length === 3 ? hex[1].replace(/./g, '$&$&') : hex[1];
    const n = parseInt(digits, 16);
    return [[(n >> 16) & 0xff, (n >> 8) & 0xff, n & 0xff], 1];
  }
  const fn = /^rgba?\(\s*(\d+),\s*(\d+),\s*(\d+)(?:,\s*([\d.]+))?\s*\)$/i.exec(colour.trim());
  if (!fn) return null;
  return [[Number(fn[1]), Number(fn[2]), Number(fn[3])], fn[4] === undefined ? 1 : Number(fn[4])];
}

function hexOf(rgb: Rgb): string {
  return '#' + rgb.map((c) => Math.round(c).toString(16).padStart(2, '0')).join('');
}

/** `colour` as the opaque "#rrggbb" it shows as over `ground`. */
function shownOver(colour: string, ground: Rgb): Rgb {
  const parsed = parseColour(colour);
  if (!parsed) return ground;
  const [rgb, alpha] = parsed;
  return rgb.map((c, i) => c * alpha + ground[i] * (1 - alpha)) as Rgb;
}

/**
 * The window ground and the body text as the page shows them in `theme`, as
 * opaque six-digit colours, and whether each is the extras' own or the theme's.
 */
function shownPair(extras: AppearanceExtra, theme: ThemeName): { bg: string; fg: string; ownBg: boolean; ownFg: boolean } {
  const ground = shownOver(colourFor(extras, 'bg', theme), [0, 0, 0]);
  const text = shownOver(colourFor(extras, 'fg', theme), ground);
  return { bg: hexOf(ground), fg: hexOf(text), ownBg: ownColour(extras, 'bg', theme), ownFg: ownColour(extras, 'fg', theme) };
}

/** The theme the extras' colours show in: that of their mode, or for "system" the theme in force. */
function themeOfMode(extras: AppearanceExtra, inForce: ThemeName): ThemeName {
  return extras.mode === 'light' || extras.mode === 'dark' ? extras.mode : inForce;
}

/**
 * One edit of the extras: `fields` laid over the draft; with `correct`, an
 * edited background or text colour makes the text readable on the
 * background, both as the page shows them in the theme where the extras'
 * colours stand (`theme` is the theme in force): a colour left to the theme
 * is the theme's own, not the default's. A text colour still being typed is
 * left alone.
 */
export function updateExtras(
  draft: AppearanceExtra,
  fields: Partial<AppearanceExtra>,
  correct: boolean,
  theme: ThemeName = 'light',
): AppearanceExtra {
  const next = { ...draft, ...fields };
  if (!correct || !(fields.bg || fields.fg)) return next;
  if (fields.fg !== undefined && !isColour(fields.fg)) return next;
  const shown = shownPair(next, themeOfMode(next, theme));
  const readable = shown.ownFg ? fixContrast(shown.bg, shown.fg) : readableText(shown.bg, shown.fg);
  if (readable !== shown.fg) next.fg = readable;
  return next;
}

/**
 * The text colour to write in `theme`: the extras' own or the theme's, made
 * readable when the pair is half the extras' and half the theme's (a chosen
 * ground under the theme's text, or the other way round), which the panel's
 * correction could not see when the theme changed since. A pair the user
 * chose whole is shown as chosen.
 */
function textFor(extras: AppearanceExtra, theme: ThemeName): string {
  const shown = shownPair(extras, theme);
  if (shown.ownBg === shown.ownFg) return colourFor(extras, 'fg', theme);
  const readable = readableText(shown.bg, shown.fg);
  return readable === shown.fg ? colourFor(extras, 'fg', theme) : readable;
}

/**
 * Writes the extras onto the root, over the theme that its `data-theme`
 * names. Only checked values reach a property; a field that fails its check,
 * or is left at its default, leaves the theme's value (or the stylesheet's
 * fallback) in place, so that extras never changed look like none.
 */
export function applyVisualExtras(extras: AppearanceExtra, root: HTMLElement = document.documentElement): void {
  const theme = themeOf(root);
  const tokens = themes[theme];
  const style = root.style;
  style.setProperty(COLOUR_PROPS.accent, colourFor(extras, 'accent', theme));
  style.setProperty(COLOUR_PROPS.bg, colourFor(extras, 'bg', theme));
  style.setProperty(COLOUR_PROPS.fg, textFor(extras, theme));

  const font = extras.code_font;
  const customFont = isFontList(font) && font !== DEFAULTS.appearance_extra.code_font;
  style.setProperty('--tdw-font-mono', customFont ? font : tokens.font.mono);

  // The stylesheet's fallbacks are the defaults' values (13px, 800px).
  const size = extras.code_size;
  if (isCodeSize(size) && size !== DEFAULTS.appearance_extra.code_size) style.setProperty('--tdw-code-font-size', `${size}px`);
  else style.removeProperty('--tdw-code-font-size');
  const width = own(CHAT_WIDTHS, extras.chat_width);
  if (width) style.setProperty('--tdw-chat-width', width);
  else style.removeProperty('--tdw-chat-width');

  const shares = own(CONTRAST_SHARES, extras.contrast);
  const mix = (share: string) => `color-mix(in srgb, var(--tdw-color-text-primary) ${share}, transparent)`;
  style.setProperty('--tdw-color-border', shares ? mix(shares[0]) : tokens.color.border);
  style.setProperty('--tdw-color-surface-hover', shares ? mix(shares[1]) : tokens.color.surfaceHover);

  root.setAttribute('data-wallpaper-auto', extras.auto_wallpaper === true ? 'on' : 'off');
}

// The appearance panel's draft while the panel is open: the theme application
// lays it, not the saved extras, over a theme or density change meanwhile.
let preview: AppearanceExtra | null = null;

/** Sets (or with null, ends) the draft that stands for the saved extras. */
export function previewVisualExtras(extras: AppearanceExtra | null): void {
  preview = extras;
}

/** The extras to show: the open panel's draft, else the saved ones. */
export function shownVisualExtras(config: KernelConfig | null | undefined): AppearanceExtra {
  return preview ?? storedVisualExtras(config);
}
