import { useLayoutEffect, useRef } from 'react';
import { themes, themeToCssVars, kebab, type ThemeName, type ThemeTokens } from '@tidewright/shared/theme';
import type { KernelConfig } from '@tidewright/shared/types';
import { applyVisualExtras, shownVisualExtras } from './visual-extras';

export type Density = 'compact' | 'cozy';

export interface AppearanceInput {
  fontScale: number;
  density: Density;
  motion: boolean;
}

/** How long the cross-fade class stays after the latest change that added it. */
export const THEME_TRANSITION_MS = 340;

const SCALED_SIZES = ['sizeXs', 'sizeSm', 'sizeMd', 'sizeLg', 'sizeXl', 'size2xl'] as const;

function rootElement(): HTMLElement {
  return document.documentElement;
}

/** Writes every token of the named set onto the root's inline style. */
export function applyTheme(name: ThemeName, root: HTMLElement = rootElement()): void {
  const vars = themeToCssVars(themes[name]);
  for (const [prop, value] of Object.entries(vars)) root.style.setProperty(prop, value);
  root.setAttribute('data-theme', name);
}

/** The six scalable font sizes for a scale factor, rounded half up, with px. */
export function scaledFontSizes(tokens: ThemeTokens, fontScale: number): Record<string, string> {
  const out: Record<string, string> = {};
  for (const key of SCALED_SIZES) {
    out[`--tdw-font-${kebab(key)}`] = `${Math.floor(tokens.font[key] * fontScale + 0.5)}px`;
  }
  return out;
}

export function applyAppearance(
  fontScale: number,
  density: Density,
  motion: boolean,
  tokens: ThemeTokens,
  root: HTMLElement = rootElement(),
): void {
  for (const [prop, value] of Object.entries(scaledFontSizes(tokens, fontScale))) {
    root.style.setProperty(prop, value);
  }
  root.setAttribute('data-density', density);
  root.setAttribute('data-motion', motion ? 'on' : 'off');
}

export function prefersReducedMotion(): boolean {
  if (typeof window === 'undefined' || typeof window.matchMedia !== 'function') return false;
  return window.matchMedia('(prefers-reduced-motion: reduce)').matches;
}

/**
 * Applies the theme and appearance to the document root before paint, on
 * mount and whenever one of them changes. Later changes cross-fade through
 * the `theme-transition` class unless motion is off or reduced. The
 * appearance extras of `config` (or the appearance panel's draft while it is
 * open) are laid over the theme each time, and whenever the configuration
 * changes.
 */
export function useThemeEffect(theme: ThemeName, appearance: AppearanceInput, config: KernelConfig | null = null): void {
  const first = useRef(true);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const { fontScale, density, motion } = appearance;

  useLayoutEffect(() => {
    const root = rootElement();
    applyTheme(theme, root);
    applyAppearance(fontScale, density, motion, themes[theme], root);
    if (first.current) {
      first.current = false;
      return;
    }
    if (!motion || prefersReducedMotion()) return;
    root.classList.add('theme-transition');
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      timer.current = null;
      root.classList.remove('theme-transition');
    }, THEME_TRANSITION_MS);
  }, [theme, fontScale, density, motion]);

  // Declared after the theme's effect, so it runs after it in the same commit.
  useLayoutEffect(() => {
    applyVisualExtras(shownVisualExtras(config), rootElement());
  }, [theme, fontScale, density, motion, config]);

  useLayoutEffect(
    () => () => {
      // A remount (React's strict mode replays effects) starts over without a cross-fade.
      first.current = true;
      if (timer.current !== null) {
        clearTimeout(timer.current);
        timer.current = null;
        rootElement().classList.remove('theme-transition');
      }
    },
    [],
  );
}
