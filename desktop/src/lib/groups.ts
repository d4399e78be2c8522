// What the round-table groups page computes, as pure functions: picking and
// ordering members, the create form's checks, the texts of its answers, the
// members' recent words and the creation time.
import type { GroupInfo, SessionSummary } from '@tidewright/shared/types';
import type { ChatItem } from '../state/store';
import { collapseWs, fmtTimeOfDay, sessionLabel } from './cockpit';
import { cutText } from './cut-text';

/** A group has 2 to 6 members; the page fixes these, whatever the kernel's own maximum. */
export const GROUP_MIN = 2;
export const GROUP_MAX = 6;

const UNTITLED = '未命名会话';

// ---------------------------------------------------------- picking members

/** A picked session leaves; another joins at the end, unless the group is full. */
export function togglePick(picked: readonly string[], sessionId: string): string[] {
  if (picked.includes(sessionId)) return picked.filter((id) => id !== sessionId);
  if (picked.length >= GROUP_MAX) return [...picked];
  return [...picked, sessionId];
}

/** Swaps the item at `index` with its neighbour `delta` (−1 above, +1 below); nothing at the ends. */
const isIndex = (list: readonly unknown[], i: number) => Number.isInteger(i) && i >= 0 && i < list.length;

export function moveBy<T>(list: readonly T[], index: number, delta: -1 | 1): T[] {
  const other = index + delta;
  const next = [...list];
  if (!isIndex(list, index) || !isIndex(list, other)) return next;
  [next[index], next[other]] = [next[other], next[index]];
  return next;
}

/**
 * A drop of the item at `from` on the item at `to`: the dragged item leaves its
 * place and takes the index of the item dropped on; the items between move by one.
 */
export function dropAt<T>(list: readonly T[], from: number, to: number): T[] {
  const next = [...list];
  if (from === to || !isIndex(list, from) || !isIndex(list, to)) return next;
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved);
  return next;
}

// ------------------------------------------------------------ the texts

/** The create form's notice for a name and a pick that cannot be sent; null when they can. */
export function createProblem(name: string, picked: readonly string[]): string | null {
  if (name.trim() === '') return '给小组起个名字';
  if (picked.length < GROUP_MIN) return '至少选择 2 个会话作为成员';
  return null;
}

/** The failure notices: the store's error of the call, else the page's own text. */
export const FAILURE = {
  create: '内核未启用圆桌小组（groups/* 契约开发中）',
  delete: '删除失败',
  roundtable: '内核未启用 groups/roundtable（契约开发中）',
} as const;

export function failureNotice(storeError: string | null | undefined, fallback: string): string {
  return storeError ? storeError : fallback;
}

export function roundtableNotice(turnIds: readonly string[]): string {
  return `圆桌执行已提交（${turnIds.length} 个 turn，按发言顺序跑）`;
}

export const QUIET_SUFFIX = '——圆桌小组空态，内核支持后自动出现。';

/** Local "M月D日 HH:MM:SS"; a text that is not a date is shown as it came. */
export function fmtCreated(value: string): string {
  const date = new Date(value);
  if (typeof value !== 'string' || value === '' || Number.isNaN(date.getTime())) return value;
  return `${date.getMonth() + 1}月${date.getDate()}日 ${fmtTimeOfDay(date.getTime())}`;
}

// ------------------------------------------------------------ members

/** A group's members in speaking order; none when the kernel sent no list. */
export function membersOf(group: Pick<GroupInfo, 'session_ids'>): string[] {
  return Array.isArray(group.session_ids) ? group.session_ids : [];
}

function titleOf(sessions: readonly SessionSummary[], sessionId: string): string {
  return sessions.find((s) => s.session_id === sessionId)?.title || '';
}

/** A member as the detail names it: the session's title, or "未命名会话". */
export function memberTitle(sessions: readonly SessionSummary[], sessionId: string): string {
  return titleOf(sessions, sessionId) || UNTITLED;
}

/** The list card's member line: titles joined by " / ", an unknown or untitled member by its number. */
export function memberNames(sessions: readonly SessionSummary[], sessionIds: readonly string[]): string {
  return sessionIds.map((id) => titleOf(sessions, id) || sessionLabel(id)).join(' / ');
}

export interface MemberLine {
  key: string;
  kind: 'user' | 'assistant';
  role: string;
  text: string;
}

export const RECORD_LINES = 8;
export const RECORD_CHARS = 160;

/** A member's recent words: its last 8 instructions and answers, each on one line of at most 160 code units. */
export function memberRecord(items: readonly ChatItem[] | undefined): MemberLine[] {
  const words = (items ?? []).filter(
    (item): item is Extract<ChatItem, { kind: 'user' | 'assistant' }> => item.kind === 'user' || item.kind === 'assistant',
  );
  return words.slice(-RECORD_LINES).map((item) => ({
    key: item.id,
    kind: item.kind,
    role: item.kind === 'user' ? '指令' : '发言',
    text: cutText(collapseWs(item.text ?? ''), RECORD_CHARS),
  }));
}
