import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { renderHook } from '@testing-library/react';
import { darkTheme, lightTheme, type ThemeName } from '@tidewright/shared/theme';
import type { KernelConfig } from '@tidewright/shared/types';
import { DEFAULTS } from './settings-schema';
import {
  applyVisualExtras,
  previewVisualExtras,
  shownVisualExtras,
  storedVisualExtras,
  updateExtras,
  type AppearanceExtra,
} from './visual-extras';
import { applyTheme, useThemeEffect, type AppearanceInput } from './theme-effect';
import { contrastRatio } from './contrast';

const root = document.documentElement;
const prop = (name: string) => root.style.getPropertyValue(name);
const extras = (fields: Partial<AppearanceExtra> | Record<string, unknown> = {}) =>
  ({ ...DEFAULTS.appearance_extra, ...fields }) as AppearanceExtra;

function reset(theme: ThemeName = 'light') {
  root.removeAttribute('style');
  root.removeAttribute('data-wallpaper-auto');
  root.setAttribute('data-theme', theme);
}

afterEach(() => previewVisualExtras(null));

describe('applyVisualExtras', () => {
  beforeEach(() => reset());

  it.each([
    [{ chat_width: 'compact' }, '--tdw-chat-width', '680px'],
    [{ chat_width: 'cozy' }, '--tdw-chat-width', ''],
    [{ code_size: 13 }, '--tdw-code-font-size', ''],
    [{ chat_width: 'wide' }, '--tdw-chat-width', '980px'],
    [{ code_size: 16 }, '--tdw-code-font-size', '16px'],
    [{ contrast: 'strong' }, '--tdw-color-border', 'color-mix(in srgb, var(--tdw-color-text-primary) 24%, transparent)'],
    [{ contrast: 'strong' }, '--tdw-color-surface-hover', 'color-mix(in srgb, var(--tdw-color-text-primary) 10%, transparent)'],
    [{ contrast: 'soft' }, '--tdw-color-border', 'color-mix(in srgb, var(--tdw-color-text-primary) 10%, transparent)'],
    [{ contrast: 'soft' }, '--tdw-color-surface-hover', 'color-mix(in srgb, var(--tdw-color-text-primary) 4%, transparent)'],
    [{ contrast: 'normal' }, '--tdw-color-border', lightTheme.color.border],
    [{ accent: '#a07e3e' }, '--tdw-color-accent', '#a07e3e'],
    [{ bg: '#fdf6e3', fg: '#222222' }, '--tdw-color-bg-base', '#fdf6e3'],
    [{ bg: '#fdf6e3', fg: '#222222' }, '--tdw-color-text-primary', '#222222'],
    [{ code_font: 'Fira Code, monospace' }, '--tdw-font-mono', 'Fira Code, monospace'],
  ])('%j sets %s to %s', (fields, name, value) => {
    applyVisualExtras(extras(fields));
    expect(prop(name)).toBe(value);
  });

  it('fields left at their defaults keep the theme’s own values; the wallpaper attribute follows the switch', () => {
    applyTheme('light');
    applyVisualExtras(extras());
    expect(root.style.length).toBe(65);
    expect([prop('--tdw-color-accent'), prop('--tdw-color-bg-base'), prop('--tdw-font-mono'), prop('--tdw-color-surface-hover')]).toEqual([
      lightTheme.color.accent,
      lightTheme.color.bgBase,
      lightTheme.font.mono,
      lightTheme.color.surfaceHover,
    ]);
    expect(root.getAttribute('data-wallpaper-auto')).toBe('off');
    applyVisualExtras(extras({ auto_wallpaper: true }));
    expect(root.getAttribute('data-wallpaper-auto')).toBe('on');
  });

  it.each([
    ['light extras in the dark theme', 'dark', 'light', darkTheme.color.accent],
    ['dark extras in the dark theme', 'dark', 'dark', '#a07e3e'],
    ['dark extras in the light theme', 'light', 'dark', lightTheme.color.accent],
    ['system extras in either theme', 'dark', 'system', '#a07e3e'],
  ])('colours stand only in the theme of their mode: %s', (_name, theme, mode, accent) => {
    reset(theme as ThemeName);
    applyVisualExtras(extras({ mode, accent: '#a07e3e', chat_width: 'wide' }));
    expect(prop('--tdw-color-accent')).toBe(accent);
    expect(prop('--tdw-chat-width')).toBe('980px');
  });

  it('a value that fails its check never reaches a style property', () => {
    applyVisualExtras(extras({ accent: '#a07e3e', code_size: 16, code_font: 'Fira Code' }));
    applyVisualExtras(
      extras({
        accent: 'url(https://example.com/x.png)',
        bg: 'red; background: url(x)',
        fg: 12,
        code_font: "x'), url(https://example.com/f.woff",
        code_size: 400,
        chat_width: '100vw',
        contrast: '50%',
        auto_wallpaper: 'yes',
      }),
    );
    const written = Array.from(root.style).map((name) => root.style.getPropertyValue(name)).join(' ');
    expect(written).not.toMatch(/url|example|100vw|50%|400/);
    expect([prop('--tdw-color-accent'), prop('--tdw-font-mono'), prop('--tdw-code-font-size'), prop('--tdw-chat-width')]).toEqual([
      lightTheme.color.accent,
      lightTheme.font.mono,
      '',
      '',
    ]);
    expect(root.getAttribute('data-wallpaper-auto')).toBe('off');
  });
});

describe('storedVisualExtras and updateExtras', () => {
  it('stored fields stay as stored, also those that fail their checks, and only missing ones take defaults', () => {
    const stored = { accent: 42, bg: '#101418', code_size: 20, code_font: 'Fira Code (x)', later: 'kept' };
    const config = { appearance_extra: stored } as unknown as KernelConfig;
    expect(storedVisualExtras(config)).toEqual({ ...DEFAULTS.appearance_extra, ...stored });
    expect(storedVisualExtras(null)).toEqual(DEFAULTS.appearance_extra);
  });

  it.each([
    ['a new background corrects the text', { bg: '#070908' }, true, '#787c7e'],
    ['a new background without correction keeps the text', { bg: '#070908' }, false, '#14181a'],
    ['a readable text stays', { fg: '#222222' }, true, '#222222'],
    ['an accent never touches the text', { accent: '#eef1ee' }, true, '#14181a'],
  ])('%s', (_name, fields, correct, fg) => {
    const next = updateExtras(extras(), fields as Partial<AppearanceExtra>, correct);
    expect(next).toMatchObject(fields);
    expect(next.fg).toBe(fg);
  });
});

describe('the text stays readable on the ground the page shows', () => {
  // The pair as the root shows it: the dark theme's text is translucent white, laid over the ground.
  const shownRatio = () => {
    const ground = prop('--tdw-color-bg-base');
    const text = prop('--tdw-color-text-primary');
    return contrastRatio(ground, text.startsWith('rgba(255, 255, 255') ? '#fefefe' : text);
  };

  it.each([
    ['a light ground in the dark theme', 'dark', 'dark', { bg: '#f5f5f5' }],
    ['a dark text on the dark theme’s ground', 'dark', 'dark', { fg: '#222222' }],
    ['a dark ground for both themes, shown in the light one', 'light', 'system', { bg: '#101010' }],
    ['a light ground for both themes, shown in the dark one', 'dark', 'system', { bg: '#f5f5f5' }],
  ] as [string, string, string, { bg?: string; fg?: string }][])('an edit: %s', (_name, theme, mode, fields) => {
    reset(theme as ThemeName);
    const next = updateExtras(extras({ mode }), fields as Partial<AppearanceExtra>, true, theme as ThemeName);
    applyVisualExtras(next);
    expect(next).toMatchObject(fields.bg ? { bg: fields.bg } : {});
    expect(shownRatio()).toBeGreaterThanOrEqual(4.5);
  });

  it.each([
    ['a saved light ground for the dark mode, at a start in the dark theme', 'dark', { mode: 'dark', bg: '#f5f5f5' }],
    ['a saved dark text for the dark mode', 'dark', { mode: 'dark', fg: '#222222' }],
    ['a saved dark ground for both themes, at a start in the light theme', 'light', { mode: 'system', bg: '#101010' }],
  ] as [string, string, { mode: string; bg?: string; fg?: string }][])('a saved pair, half the theme’s: %s', (_name, theme, fields) => {
    reset(theme as ThemeName);
    applyVisualExtras(extras(fields));
    expect(shownRatio()).toBeGreaterThanOrEqual(4.5);
    expect(prop('--tdw-color-bg-base')).toBe(fields.bg ?? (theme === 'dark' ? darkTheme.color.bgBase : lightTheme.color.bgBase));
  });

  it('a pair chosen whole is shown as chosen, and extras for the other theme leave this one its own', () => {
    reset('dark');
    applyVisualExtras(extras({ mode: 'dark', bg: '#f5f5f5', fg: '#eeeeee' }));
    expect([prop('--tdw-color-bg-base'), prop('--tdw-color-text-primary')]).toEqual(['#f5f5f5', '#eeeeee']);
    const next = updateExtras(extras({ mode: 'light' }), { bg: '#f5f5f5' }, true, 'dark');
    expect(next.fg).toBe(DEFAULTS.appearance_extra.fg);
    applyVisualExtras(next);
    expect([prop('--tdw-color-bg-base'), prop('--tdw-color-text-primary')]).toEqual([darkTheme.color.bgBase, darkTheme.color.textPrimary]);
  });

  it('a text colour still being typed is left alone', () => {
    expect(updateExtras(extras({ mode: 'dark', bg: '#f5f5f5', fg: '#555555' }), { fg: '#2' }, true, 'dark').fg).toBe('#2');
  });
});

describe('the theme application lays the extras over every theme and density change', () => {
  const cozy: AppearanceInput = { fontScale: 1, density: 'cozy', motion: false };
  const saved = { appearance_extra: { accent: '#a07e3e', chat_width: 'wide', code_size: 15 } } as unknown as KernelConfig;
  type Props = { theme: ThemeName; appearance: AppearanceInput; config: KernelConfig | null };
  const mount = (props: Props) =>
    renderHook((p: Props) => useThemeEffect(p.theme, p.appearance, p.config), { initialProps: props });

  beforeEach(() => {
    root.removeAttribute('style');
    root.removeAttribute('data-theme');
  });

  it('applies the saved extras at start, once the configuration is in, and keeps them over later changes', () => {
    const { rerender } = mount({ theme: 'light', appearance: cozy, config: null });
    expect([prop('--tdw-color-accent'), prop('--tdw-chat-width')]).toEqual([lightTheme.color.accent, '']);
    rerender({ theme: 'light', appearance: cozy, config: saved });
    expect([prop('--tdw-color-accent'), prop('--tdw-chat-width'), prop('--tdw-code-font-size')]).toEqual(['#a07e3e', '980px', '15px']);
    rerender({ theme: 'light', appearance: { ...cozy, density: 'compact' }, config: saved });
    expect(prop('--tdw-color-accent')).toBe('#a07e3e');
    rerender({ theme: 'dark', appearance: cozy, config: saved });
    expect([prop('--tdw-color-accent'), prop('--tdw-chat-width')]).toEqual([darkTheme.color.accent, '980px']);
    rerender({ theme: 'light', appearance: cozy, config: saved });
    expect(prop('--tdw-color-accent')).toBe('#a07e3e');
  });

  it('while a draft is previewed it stands for the saved extras, also over a theme change', () => {
    const { rerender } = mount({ theme: 'light', appearance: cozy, config: saved });
    previewVisualExtras(extras({ mode: 'dark', accent: '#577492' }));
    rerender({ theme: 'dark', appearance: cozy, config: saved });
    expect([prop('--tdw-color-accent'), prop('--tdw-chat-width')]).toEqual(['#577492', '']);
    previewVisualExtras(null);
    expect(shownVisualExtras(saved).accent).toBe('#a07e3e');
  });
});
