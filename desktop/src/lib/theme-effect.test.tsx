import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { StrictMode } from 'react';
import { cleanup, render, renderHook } from '@testing-library/react';
import { lightTheme, type ThemeName } from '@tidewright/shared/theme';
import { applyAppearance, applyTheme, useThemeEffect, type AppearanceInput } from './theme-effect';

const root = document.documentElement;
const SIZES = ['xs', 'sm', 'md', 'lg', 'xl'].map((k) => `--tdw-font-size-${k}`).concat('--tdw-font-size2xl');
const cozy: AppearanceInput = { fontScale: 1, density: 'cozy', motion: true };

function reset() {
  root.removeAttribute('style');
  root.removeAttribute('data-theme');
  root.className = '';
}

function mount(theme: ThemeName, appearance: AppearanceInput) {
  return renderHook((p: { theme: ThemeName; appearance: AppearanceInput }) => useThemeEffect(p.theme, p.appearance), {
    initialProps: { theme, appearance },
  });
}

describe('applyTheme and applyAppearance', () => {
  beforeEach(reset);

  it('writes the whole set and the theme attribute, replacing a value set in between', () => {
    applyTheme('dark');
    root.style.setProperty('--tdw-color-accent', 'hotpink');
    applyTheme('light');
    expect(root.getAttribute('data-theme')).toBe('light');
    expect(root.style.getPropertyValue('--tdw-color-accent')).toBe('#4f7a66');
    expect(root.style.getPropertyValue('--tdw-glass-blur-px')).toBe('28px');
    expect(root.style.length).toBe(65);
  });

  it.each([
    [0.9, ['10px', '12px', '14px', '14px', '20px', '27px']],
    [1, ['11px', '13px', '15px', '16px', '22px', '30px']],
    [1.2, ['13px', '16px', '18px', '19px', '26px', '36px']],
  ])('at font scale %f the six sizes are %j', (scale, sizes) => {
    applyAppearance(scale, 'compact', false, lightTheme);
    expect(SIZES.map((p) => root.style.getPropertyValue(p))).toEqual(sizes);
    expect(root.getAttribute('data-density')).toBe('compact');
    expect(root.getAttribute('data-motion')).toBe('off');
  });
});

describe('useThemeEffect', () => {
  beforeEach(() => {
    reset();
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it('applies at mount without a cross-fade', () => {
    mount('light', { fontScale: 1.2, density: 'compact', motion: true });
    expect(root.getAttribute('data-theme')).toBe('light');
    expect(root.style.getPropertyValue('--tdw-font-size-md')).toBe('18px');
    expect(root.getAttribute('data-density')).toBe('compact');
    expect(root.getAttribute('data-motion')).toBe('on');
    expect(root.classList.contains('theme-transition')).toBe(false);
  });

  it('cross-fades a later change and drops the class 340 ms after the latest change', () => {
    const { rerender } = mount('light', cozy);
    rerender({ theme: 'dark', appearance: cozy });
    expect(root.getAttribute('data-theme')).toBe('dark');
    expect(root.classList.contains('theme-transition')).toBe(true);
    vi.advanceTimersByTime(200);
    rerender({ theme: 'dark', appearance: { ...cozy, fontScale: 1.2 } });
    vi.advanceTimersByTime(339);
    expect(root.classList.contains('theme-transition')).toBe(true);
    vi.advanceTimersByTime(1);
    expect(root.classList.contains('theme-transition')).toBe(false);
  });

  it('does not cross-fade with motion off', () => {
    const off = { ...cozy, motion: false };
    const { rerender } = mount('light', off);
    rerender({ theme: 'dark', appearance: off });
    expect(root.getAttribute('data-theme')).toBe('dark');
    expect(root.classList.contains('theme-transition')).toBe(false);
  });

  it('does not cross-fade when the system asks for reduced motion', () => {
    vi.stubGlobal('matchMedia', (q: string) => ({ matches: q === '(prefers-reduced-motion: reduce)', media: q }));
    const { rerender } = mount('light', cozy);
    rerender({ theme: 'dark', appearance: cozy });
    expect(root.classList.contains('theme-transition')).toBe(false);
  });

  it('re-applies the tokens over a value written in between when an appearance value changes', () => {
    const { rerender } = mount('light', cozy);
    root.style.setProperty('--tdw-color-accent', 'hotpink');
    rerender({ theme: 'light', appearance: { ...cozy, density: 'compact' } });
    expect(root.style.getPropertyValue('--tdw-color-accent')).toBe('#4f7a66');
  });

  it('leaves no cross-fade behind on unmount', () => {
    const { rerender, unmount } = mount('light', cozy);
    rerender({ theme: 'dark', appearance: cozy });
    unmount();
    expect(root.classList.contains('theme-transition')).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('useThemeEffect under strict mode', () => {
  it('does not cross-fade at start when effects are replayed', () => {
    reset();
    function Probe() {
      useThemeEffect('light', cozy);
      return null;
    }
    render(
      <StrictMode>
        <Probe />
      </StrictMode>,
    );
    expect(root.classList.contains('theme-transition')).toBe(false);
    cleanup();
  });
});
