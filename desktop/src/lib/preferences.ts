// Small rules of the preference panels, kept apart from their controls.
import { notificationSupported } from './system';
import { DEFAULTS, SHORTCUT_DEFAULTS, type SettingsSlices } from './settings-schema';

export type UseMode = 'coding' | 'daily';

export const MODE_NAMES: Readonly<Record<UseMode, string>> = { coding: '编程开发', daily: '日常生活' };

/** The flash after a mode card was chosen and saved. */
export function modeSwitchedText(mode: UseMode): string {
  return '已切换到' + MODE_NAMES[mode] + '模式';
}

export const DEFAULT_FETCH_TIMEOUT_S = 20;

/**
 * The fetch time-out typed into its field: the whole number at the start of
 * the text ("15s" gives 15), or 20 when there is none or it is not positive.
 */
export function timeoutFromText(text: string): number {
  const n = parseInt(text, 10);
  return Number.isFinite(n) && n > 0 ? n : DEFAULT_FETCH_TIMEOUT_S;
}

/** The stored speech rate, or the default when what is stored is not a number. */
export function speechRate(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : DEFAULTS.voice.rate;
}

type Shortcuts = SettingsSlices['shortcuts'];

/** Every combination back to its default and shortcuts on again; the send key and unknown fields stay. */
export function resetShortcuts(current: Shortcuts): Shortcuts {
  return { ...current, ...SHORTCUT_DEFAULTS, disabled: false };
}

interface PermissionQuery {
  query(descriptor: { name: string }): Promise<{ state: string }>;
}

/** The microphone permission as the voice panel words it, from the webview's permission query. */
export async function microphoneStateText(): Promise<string> {
  const permissions = (globalThis.navigator as { permissions?: Partial<PermissionQuery> } | undefined)?.permissions;
  if (typeof permissions?.query !== 'function') {
    return notificationSupported() ? '当前环境不支持权限查询' : '当前环境不支持麦克风';
  }
  try {
    const { state } = await permissions.query({ name: 'microphone' });
    if (state === 'granted') return '已授权';
    if (state === 'denied') return '已拒绝';
    return '询问';
  } catch {
    return '当前环境不支持权限查询';
  }
}
