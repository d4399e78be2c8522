import { describe, expect, it } from 'vitest';
import { darkTheme, lightTheme, themes, themeToCssVars, motion } from './index';

describe('themeToCssVars', () => {
  const dark = themeToCssVars(darkTheme);
  const light = themeToCssVars(lightTheme);

  it('publishes 65 properties with the same names for both sets', () => {
    expect(Object.keys(dark)).toHaveLength(65);
    expect(Object.keys(light)).toEqual(Object.keys(dark));
  });

  it('names every property after its group and kebab-case key, in publishing order', () => {
    expect(Object.keys(dark)).toEqual([
      ...['bg-base', 'bg-elevated', 'bg-panel', 'bg-overlay', 'surface-glass', 'surface-hover', 'surface-active',
        'text-primary', 'text-secondary', 'text-muted', 'border', 'border-strong', 'accent', 'accent-hover',
        'accent-soft', 'accent-text', 'success', 'warning', 'danger', 'info', 'code-bg', 'shadow-color'].map((k) => `--tdw-color-${k}`),
      ...['panel-bg', 'panel-solid', 'border', 'edge', 'blur-px', 'saturate', 'shadow', 'glow-teal', 'glow-gold'].map((k) => `--tdw-glass-${k}`),
      ...['xs', 'sm', 'md', 'lg', 'xl', 'xxl'].map((k) => `--tdw-space-${k}`),
      ...['sm', 'md', 'lg', 'xl', 'full'].map((k) => `--tdw-radius-${k}`),
      ...['serif', 'sans', 'mono', 'size-xs', 'size-sm', 'size-md', 'size-lg', 'size-xl', 'size2xl',
        'weight-regular', 'weight-medium', 'weight-semibold', 'line-height'].map((k) => `--tdw-font-${k}`),
      ...['duration-fast', 'duration-base', 'duration-slow', 'easing-standard', 'easing-decelerate', 'easing-accelerate',
        'easing-spring'].map((k) => `--tdw-motion-${k}`),
      '--tdw-shadow-sm', '--tdw-shadow-md', '--tdw-shadow-lg',
    ]);
  });

  it('gives px to lengths and font sizes, ms to durations, and leaves factors, weights and strings bare', () => {
    const units = Object.entries(dark).filter(([, v]) => /^-?[\d.]+[a-z]*$/.test(v));
    const byUnit = (re: RegExp) => units.filter(([, v]) => re.test(v)).map(([k]) => k);
    expect(byUnit(/ms$/)).toEqual(['--tdw-motion-duration-fast', '--tdw-motion-duration-base', '--tdw-motion-duration-slow']);
    expect(byUnit(/^[\d.]+$/)).toEqual([
      '--tdw-glass-saturate', '--tdw-font-weight-regular', '--tdw-font-weight-medium', '--tdw-font-weight-semibold', '--tdw-font-line-height',
    ]);
    expect(byUnit(/px$/)).toHaveLength(1 + 6 + 5 + 6);
    expect(dark['--tdw-font-sans']).toBe(
      "'OpenMono', system-ui, -apple-system, 'Segoe UI', 'PingFang SC', 'Microsoft YaHei', sans-serif",
    );
  });

  it.each([
    ['--tdw-color-bg-base', '#070908', '#eef1ee'],
    ['--tdw-color-accent-text', '#0b100d', '#ffffff'],
    ['--tdw-glass-panel-solid', '#0e1210', '#f2f5f2'],
    ['--tdw-glass-blur-px', '28px', '28px'],
    ['--tdw-glass-saturate', '1.2', '1.2'],
    ['--tdw-space-xl', '24px', '24px'],
    ['--tdw-radius-full', '999px', '999px'],
    ['--tdw-font-size-md', '15px', '15px'],
    ['--tdw-font-size2xl', '30px', '30px'],
    ['--tdw-font-weight-medium', '500', '500'],
    ['--tdw-font-line-height', '1.7', '1.7'],
    ['--tdw-motion-duration-fast', '160ms', '160ms'],
    ['--tdw-motion-duration-base', '280ms', '280ms'],
    ['--tdw-motion-easing-spring', 'cubic-bezier(0.34, 1.45, 0.64, 1)', 'cubic-bezier(0.34, 1.45, 0.64, 1)'],
    ['--tdw-shadow-sm', '0 1px 2px rgba(0, 0, 0, 0.28)', '0 1px 2px rgba(20, 24, 26, 0.06)'],
  ])('%s is %s in dark and %s in light', (name, d, l) => {
    expect(dark[name]).toBe(d);
    expect(light[name]).toBe(l);
  });

  it('gives every colour its own value per set, so switching replaces each one', () => {
    const colours = Object.keys(dark).filter((k) => k.startsWith('--tdw-color-'));
    expect(colours.filter((k) => dark[k] === light[k])).toEqual([]);
  });

  it('shares the space, radius, font and motion groups between the sets', () => {
    expect(darkTheme.font).toBe(lightTheme.font);
    expect(darkTheme.motion).toBe(motion);
    expect(themes.dark).toBe(darkTheme);
    expect(themes.light).toBe(lightTheme);
  });
});
