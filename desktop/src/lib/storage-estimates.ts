// The storage panel's estimates: one bar per kind of local data.
import type { MemoryItem, SessionSummary } from '@tidewright/shared/types';

export interface StorageBar {
  label: string;
  /** Estimated size in bytes. */
  bytes: number;
  /** Colour token of the bar. */
  color: string;
  /** The bar's width: its share of the total as a whole per cent. */
  percent: number;
  /** Kilobytes, at least 1, followed by " KB". */
  value: string;
}

export const BYTES_PER_MESSAGE = 480;
export const BYTES_PER_SKILL = 2048;

export function messageCount(sessions: readonly SessionSummary[]): number {
  return sessions.reduce((sum, s) => sum + (typeof s.message_count === 'number' ? s.message_count : 0), 0);
}

export function storageBars(input: {
  memory: readonly MemoryItem[];
  sessions: readonly SessionSummary[];
  skillCount: number;
  /** null until a cache size is known. */
  cacheBytes: number | null;
}): StorageBar[] {
  const rows = [
    { label: '记忆', bytes: input.memory.reduce((n, m) => n + (typeof m.content === 'string' ? m.content.length : 0), 0), color: '--tdw-color-accent' },
    { label: '会话', bytes: messageCount(input.sessions) * BYTES_PER_MESSAGE, color: '--tdw-color-info' },
    { label: '技能', bytes: input.skillCount * BYTES_PER_SKILL, color: '--tdw-color-success' },
    { label: '缓存', bytes: input.cacheBytes ?? 0, color: '--tdw-color-warning' },
  ];
  const total = Math.max(1, rows.reduce((n, r) => n + r.bytes, 0));
  return rows.map((r) => ({
    ...r,
    percent: Math.round((r.bytes / total) * 100),
    value: Math.max(1, Math.round(r.bytes / 1024)) + ' KB',
  }));
}
