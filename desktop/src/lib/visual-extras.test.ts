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
  it('a stored field of the wrong type reads as its default; unknown fields stay', () => {
    const config = { appearance_extra: { accent: 42, bg: '#101418', code_size: '16', later: 'kept' } } as unknown as KernelConfig;
    expect(storedVisualExtras(config)).toEqual({ ...DEFAULTS.appearance_extra, bg: '#101418', later: 'kept' });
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
