// The appearance extras (accent, background and text colours, code font and
// size, chat width, contrast) on the document root: checked before they reach
// a style property, and applied after the theme so that they survive it.
import { themes, type ThemeName } from '@tidewright/shared/theme';
import type { KernelConfig } from '@tidewright/shared/types';
import { DEFAULTS, slice, type SettingsSlices } from './settings-schema';
import { fixContrast } from './contrast';

export type AppearanceExtra = SettingsSlices['appearance_extra'];
type ExtraKey = keyof AppearanceExtra;

export const CODE_SIZE_MIN = 11;
export const CODE_SIZE_MAX = 18;

/** Chat widths other than "cozy", whose 800px is the stylesheet's own. */
const CHAT_WIDTHS: Readonly<Record<string, string>> = { compact: '680px', wide: '980px' };
/** Shares of the text colour in the border and the hover fill; "normal" keeps the theme's own. */
const CONTRAST_SHARES: Readonly<Record<string, [string, string]>> = { soft: ['10%', '4%'], strong: ['24%', '10%'] };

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
 * The configuration's extras with their defaults filled in; a stored field
 * that fails its check reads as its default, fields the extras do not know
 * stay.
 */
export function storedVisualExtras(config: KernelConfig | null | undefined): AppearanceExtra {
  const stored = slice(config, 'appearance_extra');
  const checked: Record<string, unknown> = { ...stored };
  for (const key of Object.keys(FIELD_CHECKS) as ExtraKey[]) {
    if (!validExtra(key, stored[key])) checked[key] = DEFAULTS.appearance_extra[key];
  }
  return checked as AppearanceExtra;
}

/**
 * One edit of the extras: `fields` laid over the draft; with `correct`, an
 * edited background or text colour makes the text readable on the background.
 */
export function updateExtras(draft: AppearanceExtra, fields: Partial<AppearanceExtra>, correct: boolean): AppearanceExtra {
  const next = { ...draft, ...fields };
  if (correct && (fields.bg || fields.fg)) next.fg = fixContrast(next.bg, next.fg);
  return next;
}

const THEME_COLOURS = { accent: 'accent', bg: 'bgBase', fg: 'textPrimary' } as const;
const COLOUR_PROPS = { accent: '--tdw-color-accent', bg: '--tdw-color-bg-base', fg: '--tdw-color-text-primary' } as const;

function themeOf(root: HTMLElement): ThemeName {
  return root.getAttribute('data-theme') === 'dark' ? 'dark' : 'light';
}

/**
 * A colour of the extras, or the theme's own. The colours were chosen for the
 * extras' mode (the mode control switches the theme with it), so they stand
 * only in that theme ("system": in either); a colour left at its default (the
 * light theme's own) leaves every theme its own.
 */
function colourFor(extras: AppearanceExtra, key: keyof typeof THEME_COLOURS, theme: ThemeName): string {
  const value: unknown = extras[key];
  const forTheme = extras.mode === 'system' || extras.mode === theme;
  if (forTheme && isColour(value) && value.toLowerCase() !== DEFAULTS.appearance_extra[key]) return value;
  return themes[theme].color[THEME_COLOURS[key]];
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
  for (const key of ['accent', 'bg', 'fg'] as const) style.setProperty(COLOUR_PROPS[key], colourFor(extras, key, theme));

  const font = extras.code_font;
  const customFont = isFontList(font) && font !== DEFAULTS.appearance_extra.code_font;
  style.setProperty('--tdw-font-mono', customFont ? font : tokens.font.mono);

  // The stylesheet's fallbacks are the defaults' values (13px, 800px).
  const size = extras.code_size;
  if (isCodeSize(size) && size !== DEFAULTS.appearance_extra.code_size) style.setProperty('--tdw-code-font-size', `${size}px`);
  else style.removeProperty('--tdw-code-font-size');
  const width = CHAT_WIDTHS[String(extras.chat_width)];
  if (width) style.setProperty('--tdw-chat-width', width);
  else style.removeProperty('--tdw-chat-width');

  const shares = CONTRAST_SHARES[String(extras.contrast)];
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
