// The typed view of the configuration keys that the settings panels edit,
// their defaults, and the reader that fills the defaults in.
import type { KernelConfig } from '@tidewright/shared/types';

/** A colour as "#" and six hexadecimal digits. */
export type Color = string;

export type PermLevel = 'allow' | 'ask' | 'deny';

export interface SshHost {
  id: string;
  name: string;
  host: string;
  user: string;
  port: number;
  key_path: string;
}

export interface McpServer {
  id: string;
  name: string;
  command: string;
  args: string[];
  env: { key: string; value: string }[];
  enabled: boolean;
}

export interface Hook {
  id: string;
  name: string;
  events: string[];
  command: string;
  timeout_s: number;
  failure: 'ignore' | 'notify' | 'abort';
  enabled: boolean;
}

/**
 * The slices, one per configuration key. Object slices keep at run time any
 * stored field the schema does not know, so a save of the whole slice
 * carries it back to the kernel.
 */
export interface SettingsSlices {
  general: { tray: boolean; autostart: boolean; keep_awake: boolean; early_access: boolean };
  voice: { input_enabled: boolean; tts_enabled: boolean; rate: number };
  notifications: { desktop: boolean; background_progress: boolean };
  ptc: boolean;
  indexing: boolean;
  followup_mode: 'queue' | 'steerable';
  memory_model: string;
  ask_user_policy: 'block' | 'skip' | 'auto';
  agents: { roundtable_max: number; share_memory: boolean; coordinator: boolean };
  shell: 'cmd' | 'powershell' | 'git-bash';
  ssh_hosts: SshHost[];
  webhook_url: string;
  auto_cleanup: { backup_days: number; cache_days: number; screenshot_cache_mb: number };
  appearance_extra: {
    mode: 'light' | 'dark' | 'system';
    accent: Color;
    bg: Color;
    fg: Color;
    auto_wallpaper: boolean;
    contrast: 'soft' | 'normal' | 'strong';
    code_font: string;
    code_size: number;
    chat_width: 'compact' | 'cozy' | 'wide';
  };
  shortcuts: { quick_window: string; dictation: string; ptt: string; send: 'enter' | 'ctrl-enter'; disabled: boolean };
  advisor: { enabled: boolean; model: string; interval: number };
  failover: { enabled: boolean; provider: string; model: string };
  memory_prefs: { collect: boolean; retain: boolean; consolidate: boolean };
  personalize: { custom_instructions: string; about_you: string };
  code_review: { mode: 'fast' | 'standard' | 'strict'; interval: number; checklist: string };
  worktree: { base_dir: string };
  browser: { tool_enabled: boolean; timeout_s: number; user_agent: string };
  tools: Record<string, boolean>;
  tools_permissions: Record<string, PermLevel>;
  mcp: { servers: McpServer[] };
  hooks: Hook[];
}

export type SliceKey = keyof SettingsSlices;

export const SHORTCUT_DEFAULTS = {
  quick_window: 'Ctrl+Shift+K',
  dictation: 'Ctrl+Shift+D',
  ptt: 'Ctrl+Shift+Space',
} as const;

export const DEFAULTS: Readonly<SettingsSlices> = {
  general: { tray: false, autostart: false, keep_awake: false, early_access: false },
  voice: { input_enabled: false, tts_enabled: false, rate: 1.0 },
  notifications: { desktop: true, background_progress: true },
  ptc: false,
  indexing: true,
  followup_mode: 'queue',
  memory_model: '',
  ask_user_policy: 'block',
  agents: { roundtable_max: 4, share_memory: true, coordinator: false },
  shell: 'powershell',
  ssh_hosts: [],
  webhook_url: '',
  auto_cleanup: { backup_days: 30, cache_days: 7, screenshot_cache_mb: 200 },
  appearance_extra: {
    mode: 'light',
    accent: '#4f7a66',
    bg: '#eef1ee',
    fg: '#14181a',
    auto_wallpaper: false,
    contrast: 'normal',
    code_font: "'JetBrains Mono', 'Cascadia Code', Consolas, monospace",
    code_size: 13,
    chat_width: 'cozy',
  },
  shortcuts: { ...SHORTCUT_DEFAULTS, send: 'enter', disabled: false },
  advisor: { enabled: false, model: '', interval: 5 },
  failover: { enabled: false, provider: '', model: '' },
  memory_prefs: { collect: true, retain: true, consolidate: true },
  personalize: { custom_instructions: '', about_you: '' },
  code_review: { mode: 'standard', interval: 5, checklist: '' },
  worktree: { base_dir: '' },
  browser: { tool_enabled: true, timeout_s: 20, user_agent: 'TidewrightBot/0.1' },
  tools: {},
  tools_permissions: {},
  mcp: { servers: [] },
  hooks: [],
};

export const TOOL_IDS = [
  'run_command',
  'read_file',
  'write_file',
  'patch',
  'list_dir',
  'web_fetch',
  'worktree_list',
  'worktree_create',
  'worktree_remove',
  'code_review',
] as const;

export type ToolId = (typeof TOOL_IDS)[number];

export const TOOL_LABELS: Readonly<Record<ToolId, string>> = {
  run_command: '执行命令',
  read_file: '读取文件',
  write_file: '写入文件',
  patch: '精确修改',
  list_dir: '列出目录',
  web_fetch: '网页抓取',
  worktree_list: '工作树列表',
  worktree_create: '创建工作树',
  worktree_remove: '移除工作树',
  code_review: '代码审查',
};

export const PERM_LEVELS: readonly { value: PermLevel; label: string }[] = [
  { value: 'allow', label: '允许' },
  { value: 'ask', label: '需确认' },
  { value: 'deny', label: '禁止' },
];

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** A fresh copy of a default, so that no caller can change `DEFAULTS`. */
function copyOf<T>(value: T): T {
  return JSON.parse(JSON.stringify(value)) as T;
}

/**
 * A key's slice with its defaults filled in: lists fall back whole, objects
 * are laid field by field (one level) over the default, other values fall
 * back only when absent or null (false, 0 and "" are stored values).
 */
export function slice<K extends SliceKey>(config: KernelConfig | null | undefined, key: K): SettingsSlices[K] {
  const stored: unknown = config ? (config as Record<string, unknown>)[key] : undefined;
  if (!Object.prototype.hasOwnProperty.call(DEFAULTS, key)) return stored as SettingsSlices[K];
  const fallback: unknown = DEFAULTS[key];
  if (Array.isArray(fallback)) {
    return (Array.isArray(stored) ? stored : copyOf(fallback)) as SettingsSlices[K];
  }
  if (isPlainObject(fallback)) {
    return { ...copyOf(fallback), ...(isPlainObject(stored) ? stored : {}) } as SettingsSlices[K];
  }
  return (stored === undefined || stored === null ? fallback : stored) as SettingsSlices[K];
}

const MODIFIER_KEYS = new Set(['Control', 'Meta', 'Alt', 'Shift']);

/** True for a key that only modifies others. */
export function isModifierKey(key: string): boolean {
  return MODIFIER_KEYS.has(key);
}

export type ComboEvent = Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey'>;

/** The key-combination text of a key press: "Ctrl+Shift+K", "Alt+F5", "Ctrl+Shift+Space". */
export function comboFromEvent(e: ComboEvent): string {
  const parts: string[] = [];
  if (e.ctrlKey || e.metaKey) parts.push('Ctrl');
  if (e.altKey) parts.push('Alt');
  if (e.shiftKey) parts.push('Shift');
  if (!isModifierKey(e.key)) {
    // The space bar is spelled out: a bare " " reads as nothing in the field.
    if (e.key === ' ' || e.key === 'Spacebar') parts.push('Space');
    else parts.push(e.key.length === 1 ? e.key.toUpperCase() : e.key);
  }
  return parts.join('+');
}
