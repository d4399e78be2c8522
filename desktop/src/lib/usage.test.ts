import { describe, expect, it } from 'vitest';
import type { TraceEvent } from '@tidewright/shared/types';
import { EMPTY_RUN_META, type SessionRunMeta } from '../state/conversation-types';
import { activeModelPatch, budgetTexts, parseBudget, usageCsv, usageTotals, USAGE_CSV_HEADER } from './usage';

const meta = (turns: number, input: number, output: number, costUsd: number): SessionRunMeta => ({
  ...EMPTY_RUN_META,
  turns,
  costUsd,
  tokens: { input_tokens: input, output_tokens: output },
});
const ev = (kind: string, data: Record<string, unknown> = {}): TraceEvent => ({ ts: '2026-01-01T00:00:00Z', kind, data });

interface TotalsCase {
  name: string;
  metas: Record<string, SessionRunMeta>;
  traces: Record<string, TraceEvent[]>;
  want: ReturnType<typeof usageTotals>;
}

describe('usage totals', () => {
  it.each<TotalsCase>([
    {
      name: 'nothing at all',
      metas: {},
      traces: {},
      want: { turns: 0, successRate: null, inputTokens: 0, outputTokens: 0, cost: 0 },
    },
    {
      name: 'turns from turn_end traces over all sessions; 2 of 3 tool calls ok is 67%',
      metas: { a: meta(9, 100, 20, 0.5), b: meta(1, 50, 5, 0.25) },
      traces: {
        a: [ev('turn_end'), ev('tool_call_end', { ok: true }), ev('tool_call_end', { ok: 'yes' })],
        b: [ev('turn_end'), ev('tool_call_end', { ok: true }), ev('turn_start')],
      },
      want: { turns: 2, successRate: 67, inputTokens: 150, outputTokens: 25, cost: 0.75 },
    },
    {
      name: 'without turn_end traces the sessions’ turns count; a half rounds up',
      metas: { a: meta(3, 0, 0, 0), b: meta(4, 0, 0, 0) },
      traces: { a: [ev('tool_call_end', { ok: true }), ev('tool_call_end', { ok: false })] },
      want: { turns: 7, successRate: 50, inputTokens: 0, outputTokens: 0, cost: 0 },
    },
    {
      name: '1 of 8 is 12.5, shown as 13',
      metas: {},
      traces: { a: [ev('tool_call_end', { ok: true }), ...Array.from({ length: 7 }, () => ev('tool_call_end', {}))] },
      want: { turns: 0, successRate: 13, inputTokens: 0, outputTokens: 0, cost: 0 },
    },
  ])('$name', ({ metas, traces, want }) => {
    expect(usageTotals(metas, traces)).toEqual(want);
  });
});

describe('usage CSV', () => {
  const bytes = (text: string) => Array.from(new TextEncoder().encode(text));

  it.each([
    [{ turns: 0, successRate: null, inputTokens: 0, outputTokens: 0, cost: 0 }, '0,,0,0,0.0000'],
    [{ turns: 12, successRate: 67, inputTokens: 1530, outputTokens: 410, cost: 0.01236 }, '12,67,1530,410,0.0124'],
  ])('%j gives the header and %s, nothing more', (totals, line) => {
    const csv = usageCsv(totals);
    expect(csv).toBe('回合数,工具成功率,token_in,token_out,累计成本\n' + line);
    // No byte-order mark, one line feed, no final line break.
    expect(bytes(csv)).toEqual([...bytes(USAGE_CSV_HEADER), 0x0a, ...bytes(line)]);
  });
});

describe('model choice in the settings', () => {
  it.each([
    ['deepseek:deepseek-chat', { model: { provider: 'deepseek', id: 'deepseek-chat' } }],
    ['ollama:qwen3:8b', { model: { provider: 'ollama', id: 'qwen3:8b' } }],
    ['mock:mock-1', { model: { provider: 'mock', id: 'mock-1' }, demo_mode: true }],
    ['', null],
    ['openai:', null],
    [':gpt-4o', null],
    ['noseparator', null],
  ])('%j saves %j', (key, patch) => {
    expect(activeModelPatch(key)).toEqual(patch);
  });
});

describe('budget', () => {
  it.each([
    ['abc', '', { max_turns: 25, max_cost_usd: 1 }],
    ['0', '0.5', { max_turns: 0, max_cost_usd: 0.5 }],
    ['-3', '-1', { max_turns: -3, max_cost_usd: -1 }],
    [' 40 turns', '2.5 USD', { max_turns: 40, max_cost_usd: 2.5 }],
    ['12.9', '.25', { max_turns: 12, max_cost_usd: 0.25 }],
    ['1e3', 'Infinity', { max_turns: 1, max_cost_usd: 1 }],
  ])('the texts %j and %j save %j', (turns, cost, budget) => {
    expect(parseBudget(turns, cost)).toEqual(budget);
  });

  it('shows the stored figures, or 25 and 1 when absent', () => {
    expect(budgetTexts(null)).toEqual({ turns: '25', cost: '1' });
    expect(budgetTexts({ budget: { max_turns: 8, max_cost_usd: 0.3 } })).toEqual({ turns: '8', cost: '0.3' });
    expect(budgetTexts({ budget: { max_cost_usd: 2 } })).toEqual({ turns: '25', cost: '2' });
  });
});
