import { describe, expect, it } from 'vitest';
import type { MemoryItem, SessionSummary } from '@tidewright/shared/types';
import { storageBars } from './storage-estimates';

const mem = (content: string) => ({ id: 1, type: 'semantic', content, summary: '', source: '', confidence: 1 }) as MemoryItem;
const ses = (message_count?: number) => ({ session_id: 's', title: '', created_at: '', message_count }) as SessionSummary;

describe('storage bars', () => {
  it('with nothing known every bar is empty and every value shows 1 KB', () => {
    const bars = storageBars({ memory: [], sessions: [], skillCount: 0, cacheBytes: null });
    expect(bars.map((b) => [b.label, b.percent, b.value, b.color])).toEqual([
      ['记忆', 0, '1 KB', '--tdw-color-accent'],
      ['会话', 0, '1 KB', '--tdw-color-info'],
      ['技能', 0, '1 KB', '--tdw-color-success'],
      ['缓存', 0, '1 KB', '--tdw-color-warning'],
    ]);
  });

  it('each bar is its share of the total in whole per cent', () => {
    const bars = storageBars({
      memory: [mem('x'.repeat(1024))],
      // 10 messages, one session without a count
      sessions: [ses(4), ses(6), ses(undefined)],
      skillCount: 3,
      cacheBytes: 2048,
    });
    // 1024 + 4800 + 6144 + 2048 = 14016
    expect(bars.map((b) => b.bytes)).toEqual([1024, 4800, 6144, 2048]);
    expect(bars.map((b) => b.percent)).toEqual([7, 34, 44, 15]);
    expect(bars.map((b) => b.value)).toEqual(['1 KB', '5 KB', '6 KB', '2 KB']);
  });
});
