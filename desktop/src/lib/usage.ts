// The usage panel's figures: totals over the run statistics and the loaded
// traces, their CSV export, and the budget fields.
import type { KernelConfig, TraceEvent } from '@tidewright/shared/types';
import type { SessionRunMeta } from '../state/conversation-types';
import { isDemoModel, splitModelKey } from './models';

export interface UsageTotals {
  turns: number;
  /** Whole per cent of successful tool calls; null without any tool call. */
  successRate: number | null;
  inputTokens: number;
  outputTokens: number;
  cost: number;
}

const num = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

export function usageTotals(
  sessionMeta: Readonly<Record<string, SessionRunMeta>>,
  tracesBySession: Readonly<Record<string, readonly TraceEvent[]>>,
): UsageTotals {
  let turnEnds = 0;
  let toolCalls = 0;
  let toolOk = 0;
  for (const events of Object.values(tracesBySession)) {
    for (const event of events) {
      if (event.kind === 'turn_end') turnEnds += 1;
      else if (event.kind === 'tool_call_end') {
        toolCalls += 1;
        if (event.data?.ok === true) toolOk += 1;
      }
    }
  }
  const metas = Object.values(sessionMeta);
  const sum = (pick: (meta: SessionRunMeta) => unknown) => metas.reduce((total, meta) => total + num(pick(meta)), 0);
  return {
    turns: turnEnds > 0 ? turnEnds : sum((m) => m.turns),
    // Math.round takes halves up; the numerator is whole, so exact halves stay exact.
    successRate: toolCalls === 0 ? null : Math.round((toolOk * 100) / toolCalls),
    inputTokens: sum((m) => m.tokens?.input_tokens),
    outputTokens: sum((m) => m.tokens?.output_tokens),
    cost: sum((m) => m.costUsd),
  };
}

export const USAGE_CSV_NAME = 'tidewright-usage.csv';
export const USAGE_CSV_HEADER = '回合数,工具成功率,token_in,token_out,累计成本';

/** The export: the header and one line of values, no final line break. */
export function usageCsv(totals: UsageTotals): string {
  const values = [
    String(totals.turns),
    totals.successRate === null ? '' : String(totals.successRate),
    String(totals.inputTokens),
    String(totals.outputTokens),
    totals.cost.toFixed(4),
  ];
  return USAGE_CSV_HEADER + '\n' + values.join(',');
}

export const DEFAULT_MAX_TURNS = 25;
export const DEFAULT_MAX_COST = 1.0;

export interface Budget {
  max_turns: number;
  max_cost_usd: number;
}

/** The two budget fields' texts as the configuration holds them, the defaults when absent. */
export function budgetTexts(config: KernelConfig | null | undefined): { turns: string; cost: string } {
  const budget = config?.budget;
  const shown = (value: unknown, fallback: number) =>
    typeof value === 'number' || (typeof value === 'string' && value !== '') ? String(value) : String(fallback);
  return { turns: shown(budget?.max_turns, DEFAULT_MAX_TURNS), cost: shown(budget?.max_cost_usd, DEFAULT_MAX_COST) };
}

/**
 * The budget a save sends: the whole number at the start of the turns text and
 * the decimal number at the start of the cost text; a text without one gives
 * the default. Zero and negative numbers are sent as read.
 */
export function parseBudget(turnsText: string, costText: string): Budget {
  const turns = parseInt(turnsText, 10);
  const cost = parseFloat(costText);
  return {
    max_turns: Number.isNaN(turns) ? DEFAULT_MAX_TURNS : turns,
    // "Infinity" reads as a number but has no JSON form.
    max_cost_usd: Number.isFinite(cost) ? cost : DEFAULT_MAX_COST,
  };
}

/**
 * The patch of choosing the active model in the settings: the model as just
 * its provider and id (split at the first colon), or null when either is
 * empty. The demo entry also records demo mode, as the home picker's choice does.
 */
export function activeModelPatch(key: string): Record<string, unknown> | null {
  const { provider, id } = splitModelKey(key);
  if (provider === '' || id === '') return null;
  const patch: Record<string, unknown> = { model: { provider, id } };
  if (isDemoModel({ provider, id })) patch.demo_mode = true;
  return patch;
}
