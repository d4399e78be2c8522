// Design tokens: two sets (dark and light) published as `--tdw-*` custom
// properties on the document root. The groups space, radius, font and motion
// are shared by both sets.

export type ThemeName = 'dark' | 'light';

export interface ColorTokens {
  bgBase: string;
  bgElevated: string;
  bgPanel: string;
  bgOverlay: string;
  surfaceGlass: string;
  surfaceHover: string;
  surfaceActive: string;
  textPrimary: string;
  textSecondary: string;
  textMuted: string;
  border: string;
  borderStrong: string;
  accent: string;
  accentHover: string;
  accentSoft: string;
  accentText: string;
  success: string;
  warning: string;
  danger: string;
  info: string;
  codeBg: string;
  shadowColor: string;
}

export interface GlassTokens {
  panelBg: string;
  panelSolid: string;
  border: string;
  edge: string;
  blurPx: number;
  saturate: number;
  shadow: string;
  glowTeal: string;
  glowGold: string;
}

export interface ShadowTokens {
  sm: string;
  md: string;
  lg: string;
}

export interface SpaceTokens {
  xs: number;
  sm: number;
  md: number;
  lg: number;
  xl: number;
  xxl: number;
}

export interface RadiusTokens {
  sm: number;
  md: number;
  lg: number;
  xl: number;
  full: number;
}

export interface FontTokens {
  serif: string;
  sans: string;
  mono: string;
  sizeXs: number;
  sizeSm: number;
  sizeMd: number;
  sizeLg: number;
  sizeXl: number;
  size2xl: number;
  weightRegular: number;
  weightMedium: number;
  weightSemibold: number;
  lineHeight: number;
}

export interface MotionTokens {
  durationFast: number;
  durationBase: number;
  durationSlow: number;
  easingStandard: string;
  easingDecelerate: string;
  easingAccelerate: string;
  easingSpring: string;
}

export interface ThemeTokens {
  name: ThemeName;
  color: ColorTokens;
  glass: GlassTokens;
  shadow: ShadowTokens;
  space: SpaceTokens;
  radius: RadiusTokens;
  font: FontTokens;
  motion: MotionTokens;
}

const space: SpaceTokens = { xs: 4, sm: 8, md: 12, lg: 16, xl: 24, xxl: 32 };

const radius: RadiusTokens = { sm: 6, md: 10, lg: 14, xl: 20, full: 999 };

const font: FontTokens = {
  serif: "'New York', 'Iowan Old Style', 'Palatino Linotype', Georgia, 'Songti SC', serif",
  sans: "'OpenMono', system-ui, -apple-system, 'Segoe UI', 'PingFang SC', 'Microsoft YaHei', sans-serif",
  mono: "'OpenMono', 'SF Mono', 'JetBrains Mono', Consolas, ui-monospace, monospace",
  sizeXs: 11,
  sizeSm: 13,
  sizeMd: 15,
  sizeLg: 16,
  sizeXl: 22,
  size2xl: 30,
  weightRegular: 400,
  weightMedium: 500,
  weightSemibold: 600,
  lineHeight: 1.7,
};

export const motion: MotionTokens = {
  durationFast: 160,
  durationBase: 280,
  durationSlow: 420,
  easingStandard: 'cubic-bezier(0.22, 1, 0.36, 1)',
  easingDecelerate: 'cubic-bezier(0.16, 1, 0.3, 1)',
  easingAccelerate: 'cubic-bezier(0.4, 0, 1, 1)',
  easingSpring: 'cubic-bezier(0.34, 1.45, 0.64, 1)',
};

export const darkTheme: ThemeTokens = {
  name: 'dark',
  color: {
    bgBase: '#070908',
    bgElevated: '#0c0f0e',
    bgPanel: '#101312',
    bgOverlay: 'rgba(4, 6, 5, 0.62)',
    surfaceGlass: 'rgba(255, 255, 255, 0.045)',
    surfaceHover: 'rgba(255, 255, 255, 0.07)',
    surfaceActive: 'rgba(255, 255, 255, 0.11)',
    textPrimary: 'rgba(255, 255, 255, 0.92)',
    textSecondary: 'rgba(255, 255, 255, 0.62)',
    textMuted: 'rgba(255, 255, 255, 0.42)',
    border: 'rgba(255, 255, 255, 0.10)',
    borderStrong: 'rgba(255, 255, 255, 0.20)',
    accent: '#8fbfa6',
    accentHover: '#a3cdb7',
    accentSoft: 'rgba(143, 191, 166, 0.16)',
    accentText: '#0b100d',
    success: '#79ad90',
    warning: '#b08f52',
    danger: '#c68a80',
    info: '#8aa6bf',
    codeBg: 'rgba(255, 255, 255, 0.05)',
    shadowColor: 'rgba(0, 0, 0, 0.45)',
  },
  glass: {
    panelBg: 'rgba(255, 255, 255, 0.06)',
    panelSolid: '#0e1210',
    border: 'rgba(255, 255, 255, 0.12)',
    edge: 'rgba(0, 0, 0, 0.38)',
    blurPx: 28,
    saturate: 1.2,
    shadow: '0 18px 48px rgba(0, 0, 0, 0.34), 0 2px 8px rgba(0, 0, 0, 0.2)',
    glowTeal: 'rgba(143, 191, 166, 0.30)',
    glowGold: 'rgba(255, 255, 255, 0.22)',
  },
  shadow: {
    sm: '0 1px 2px rgba(0, 0, 0, 0.28)',
    md: '0 6px 20px rgba(0, 0, 0, 0.32)',
    lg: '0 16px 44px rgba(0, 0, 0, 0.40)',
  },
  space,
  radius,
  font,
  motion,
};

export const lightTheme: ThemeTokens = {
  name: 'light',
  color: {
    bgBase: '#eef1ee',
    bgElevated: '#f7f9f7',
    bgPanel: '#e7ebe7',
    bgOverlay: 'rgba(18, 22, 20, 0.42)',
    surfaceGlass: 'rgba(255, 255, 255, 0.5)',
    surfaceHover: 'rgba(20, 24, 26, 0.05)',
    surfaceActive: 'rgba(20, 24, 26, 0.09)',
    textPrimary: '#14181a',
    textSecondary: 'rgba(20, 24, 26, 0.62)',
    textMuted: 'rgba(20, 24, 26, 0.42)',
    border: 'rgba(20, 24, 26, 0.12)',
    borderStrong: 'rgba(20, 24, 26, 0.22)',
    accent: '#4f7a66',
    accentHover: '#3f6653',
    accentSoft: 'rgba(79, 122, 102, 0.14)',
    accentText: '#ffffff',
    success: '#4e8766',
    warning: '#a07e3e',
    danger: '#a85a50',
    info: '#577492',
    codeBg: 'rgba(20, 24, 26, 0.05)',
    shadowColor: 'rgba(20, 24, 26, 0.12)',
  },
  glass: {
    panelBg: 'rgba(255, 255, 255, 0.5)',
    panelSolid: '#f2f5f2',
    border: 'rgba(255, 255, 255, 0.72)',
    edge: 'rgba(20, 24, 26, 0.10)',
    blurPx: 28,
    saturate: 1.2,
    shadow: '0 18px 50px rgba(20, 24, 26, 0.12), 0 2px 10px rgba(20, 24, 26, 0.06)',
    glowTeal: 'rgba(143, 191, 166, 0.32)',
    glowGold: 'rgba(255, 255, 255, 0.60)',
  },
  shadow: {
    sm: '0 1px 2px rgba(20, 24, 26, 0.06)',
    md: '0 6px 20px rgba(20, 24, 26, 0.08)',
    lg: '0 16px 44px rgba(20, 24, 26, 0.12)',
  },
  space,
  radius,
  font,
  motion,
};

export const themes: Record<ThemeName, ThemeTokens> = { dark: darkTheme, light: lightTheme };

/** `bgBase` → `bg-base`; digits stay attached (`size2xl` → `size2xl`). */
export function kebab(key: string): string {
  return key.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`);
}

type UnitRule = (key: string) => string;

const UNITS: Record<'color' | 'glass' | 'space' | 'radius' | 'font' | 'motion', UnitRule> = {
  color: () => '',
  glass: (k) => (k === 'blurPx' ? 'px' : ''),
  space: () => 'px',
  radius: () => 'px',
  font: (k) => (k.startsWith('size') ? 'px' : ''),
  motion: () => 'ms',
};

const GROUP_ORDER = ['color', 'glass', 'space', 'radius', 'font', 'motion'] as const;

/** Every token of a set as custom-property name → value text (65 entries). */
export function themeToCssVars(theme: ThemeTokens): Record<string, string> {
  const out: Record<string, string> = {};
  for (const group of GROUP_ORDER) {
    const values = theme[group] as unknown as Record<string, string | number>;
    const unit = UNITS[group];
    for (const [key, value] of Object.entries(values)) {
      out[`--tdw-${group}-${kebab(key)}`] = typeof value === 'number' ? `${value}${unit(key)}` : value;
    }
  }
  for (const [key, value] of Object.entries(theme.shadow)) {
    out[`--tdw-shadow-${key}`] = value;
  }
  return out;
}
