// The home page's fixed tables and the pure logic behind its placeholder,
// next-up rows, footer and composer.
import { useEffect, useState } from 'react';
import type { ConnectionState } from '@tidewright/shared/http-rpc';
import type { SessionSummary } from '@tidewright/shared/types';
import type { ChatItem, SessionRunMeta } from '../state/store';
import { fmtCost, fmtTokens, planProgressOf } from './cockpit';
import { cutText } from './cut-text';
import { isImeComposing, type ImeKeyEvent } from './ime';
import { localStorageOrNull } from './storage';
import type { ApprovalMode } from './kernel-config';

export const SUGGESTIONS: readonly string[] = [
  '把桌面上那份 Excel 的异常数据找出来',
  '读取 notes.md 写个总结',
  '扫描 %TEMP% 里的大文件，列出可清理清单',
  '把本周的运行记录整理成周报草稿',
  '帮我把这个目录的文件按类型归档',
];

export const QUICK_CHIPS: readonly { label: string; prompt: string }[] = [
  { label: '代码助手', prompt: '帮我写一段代码：' },
  { label: '自动化任务', prompt: '帮我把下面这个流程自动化：' },
  { label: '文档总结', prompt: '请总结以下文档的核心内容，列出要点：' },
  { label: '资料检索', prompt: '帮我检索并整理关于以下主题的资料：' },
];

export type AttachKind = 'image' | 'audio' | 'video' | 'file';

export const ATTACH_KINDS: readonly { id: AttachKind; label: string; accept: string }[] = [
  { id: 'image', label: '图片', accept: 'image/*' },
  { id: 'audio', label: '音频', accept: 'audio/*' },
  { id: 'video', label: '视频', accept: 'video/*' },
  { id: 'file', label: '文件', accept: '*/*' },
];

export const AUTH_OPTIONS: readonly { value: ApprovalMode; label: string; hint: string }[] = [
  { value: 'auto', label: '始终授权', hint: '工具自动通过' },
  { value: 'confirm', label: '权限确认', hint: '危险操作需确认' },
  { value: 'deny', label: '拒绝工具', hint: '仅纯对话' },
];

export const GATE_TOAST = '尚未配置模型：可在模型选择器中选择真实模型，或选「演示模式」体验';
export const GATE_TITLE = '尚未配置模型——请选择真实模型，或选「演示模式」体验';
export const NO_MODEL_FOOT = '未配置模型 · 请在设置 → 用量与模型中配置';
export const COMPOSER_LIMIT = 4000;

// ------------------------------------------------------------------ storage

export const WORKSPACE_KEY = 'tidewright.workspace';
export const ENV_KEY = 'tidewright.env';

type Store = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

/** A stored text, "" when absent or when storage fails. */
export function readStored(key: string, store: Store | null = localStorageOrNull()): string {
  try {
    return store?.getItem(key) ?? '';
  } catch {
    return '';
  }
}

export function writeStored(key: string, value: string | null, store: Store | null = localStorageOrNull()): void {
  try {
    if (value === null) store?.removeItem(key);
    else store?.setItem(key, value);
  } catch {
    // a failing storage is ignored; the value then lives only in the page
  }
}

// --------------------------------------------------------------- typewriter

export interface TypewriterState {
  phrase: number;
  /** UTF-16 units shown. */
  shown: number;
  phase: 'typing' | 'holding' | 'erasing';
  held: number;
}

export const TYPEWRITER_START: TypewriterState = { phrase: 0, shown: 0, phase: 'typing', held: 0 };
const FIRST_DELAY = 240;
const TYPE_DELAY = 42;
const HOLD_DELAY = 90;
const HOLD_STEPS = 31;
const ERASE_BY = 2;

/** How long the state stands before its next step. */
export function typewriterDelay(state: TypewriterState): number {
  if (state.phase === 'holding') return HOLD_DELAY;
  if (state.phase === 'typing' && state.shown === 0) return FIRST_DELAY;
  return TYPE_DELAY;
}

export function typewriterStep(state: TypewriterState, phrases: readonly string[]): TypewriterState {
  const length = phrases[state.phrase]?.length ?? 0;
  switch (state.phase) {
    case 'typing': {
      const shown = Math.min(length, state.shown + 1);
      return shown >= length ? { ...state, shown, phase: 'holding', held: 0 } : { ...state, shown };
    }
    case 'holding': {
      const held = state.held + 1;
      return held >= HOLD_STEPS ? { ...state, held, phase: 'erasing' } : { ...state, held };
    }
    case 'erasing': {
      const shown = Math.max(0, state.shown - ERASE_BY);
      if (shown > 0) return { ...state, shown };
      return { phrase: (state.phrase + 1) % Math.max(1, phrases.length), shown: 0, phase: 'typing', held: 0 };
    }
  }
}

/** The text a state shows; never half of a surrogate pair. */
export function typewriterText(state: TypewriterState, phrases: readonly string[]): string {
  return cutText(phrases[state.phrase] ?? '', state.shown);
}

/** Whether the page is shown; true where there is no document. */
export function usePageVisible(): boolean {
  const visibleNow = () => typeof document === 'undefined' || document.visibilityState !== 'hidden';
  const [visible, setVisible] = useState(visibleNow);
  useEffect(() => {
    if (typeof document === 'undefined') return;
    const update = () => setVisible(visibleNow());
    document.addEventListener('visibilitychange', update);
    return () => document.removeEventListener('visibilitychange', update);
  }, []);
  return visible;
}

/**
 * The animated placeholder text; the first phrase, still, when motion is off.
 * It stands still while the page is hidden (a minimised window), where every
 * step would be work that nobody sees.
 */
export function useTypewriter(phrases: readonly string[], motion: boolean): string {
  const [state, setState] = useState<TypewriterState>(TYPEWRITER_START);
  const visible = usePageVisible();
  useEffect(() => {
    if (!motion || !visible) return;
    const timer = setTimeout(() => setState((s) => typewriterStep(s, phrases)), typewriterDelay(state));
    return () => clearTimeout(timer);
  }, [state, motion, phrases, visible]);
  if (!motion) return phrases[0] ?? '';
  return typewriterText(state, phrases);
}

// ------------------------------------------------------------------ next up

export interface NextRow {
  sessionId: string;
  title: string;
  running: boolean;
  meta: string;
}

export function nextUpRows(
  sessions: readonly SessionSummary[],
  itemsBySession: Record<string, ChatItem[] | undefined>,
  runningBySession: Record<string, boolean | undefined>,
): NextRow[] {
  return sessions.slice(0, 3).map((s) => {
    const items = itemsBySession[s.session_id] ?? [];
    const running = runningBySession[s.session_id] === true;
    const plan = planProgressOf(items);
    const hasPlan = plan !== null && plan.total > 0;
    const started = items.length > 0 || Number(s.message_count ?? 0) > 0;
    let meta: string;
    if (running) {
      const percent = hasPlan ? Math.round((plan.done / plan.total) * 100) : 20;
      const step = hasPlan ? Math.min(plan.done + 1, plan.total) : 1;
      meta = `${percent}% · 第 ${step} 步`;
    } else {
      meta = started ? '已完成 · 待查看' : '未开始';
    }
    return { sessionId: s.session_id, title: s.title || '未命名会话', running, meta };
  });
}

// ------------------------------------------------------------------- footer

export function connWord(state: ConnectionState): 'connected' | 'connecting' | 'offline' {
  if (state === 'open') return 'connected';
  if (state === 'connecting') return 'connecting';
  return 'offline';
}

/** This run's tokens (input plus output) and cost over every session. */
export function runTotals(sessionMeta: Record<string, SessionRunMeta | undefined>): { tokens: string; cost: string } {
  let tokens = 0;
  let cost = 0;
  for (const meta of Object.values(sessionMeta)) {
    if (!meta) continue;
    tokens += (Number(meta.tokens?.input_tokens) || 0) + (Number(meta.tokens?.output_tokens) || 0);
    cost += Number(meta.costUsd) || 0;
  }
  return { tokens: fmtTokens(tokens), cost: fmtCost(cost) };
}

// ----------------------------------------------------------------- composer

/** The draft with the chosen files' names as "@name" tags after one blank. */
export function withAttachTags(draft: string, names: readonly string[]): string {
  if (names.length === 0) return draft;
  const tags = names.map((n) => '@' + n).join(' ');
  return draft === '' ? tags : draft + ' ' + tags;
}

/** The folder name a hidden folder chooser reports. */
export function folderNameOf(files: ArrayLike<{ name: string; webkitRelativePath?: string }> | null): string {
  const first = files && files.length > 0 ? files[0] : undefined;
  const segment = first?.webkitRelativePath?.split('/')[0] ?? '';
  return segment || first?.name || '已选文件夹';
}

/** The draft after a failed task start: the text back in front of anything typed since. */
export function restoredDraft(current: string, text: string): string {
  return current.trim() === '' ? text : text + '\n' + current;
}

/** Enter without Shift submits, but never while an input method is composing. */
export function isSubmitKey(e: ImeKeyEvent & { key: string; shiftKey: boolean }): boolean {
  if (e.key !== 'Enter' || e.shiftKey) return false;
  return !isImeComposing(e);
}
