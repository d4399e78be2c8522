// Pure logic of the console cockpit and the runs timeline: rows, counters,
// today's figures, the command table, history recall and trace summaries.
import { isObject, type SessionSummary } from '@tidewright/shared/types';
import type { ChatItem, SessionRunMeta, ToolCardData } from '../state/store';
import { lastTextOf, lastToolOf, planProgressOf, type Command, type PlanProgress } from './cockpit';

export type ConView = 'cockpit' | 'runs';

/** Labels of trace event kinds; any other kind shows its raw name. */
export const KIND_LABEL: Record<string, string> = {
  turn_start: '回合开始',
  turn_end: '回合结束',
  tool_call_start: '工具调用',
  tool_call_end: '工具结束',
  approval_request: '请求审批',
  assistant_message: '助手输出',
  memory_written: '记忆写入',
  skill_applied: '技能应用',
  plan_update: '计划更新',
  error: '错误',
};

export function kindLabel(kind: string): string {
  return Object.prototype.hasOwnProperty.call(KIND_LABEL, kind) ? KIND_LABEL[kind] : kind;
}

export const HISTORY_LIMIT = 50;

export const GATE_ERROR = '尚未配置模型——请到设置 → 用量与模型配置，或先用演示模式体验';

type Data = Record<string, unknown>;

/** A parsed command-bar line, as the command grammar (`parseCommand`) gives it. */
export type ParsedCommand = Command;

/** A text value collapsed to one line of at most 60 units; anything else is nothing. */
function textOf(v: unknown): string {
  return typeof v === 'string' ? v.replace(/\s+/g, ' ').slice(0, 60) : '';
}

function countOf(v: unknown): number {
  return typeof v === 'number' ? v : 0;
}

/** The one-line summary of a trace event. */
export function evSummary(kind: string, data: unknown): string {
  const d: Data = isObject(data) ? data : {};
  switch (kind) {
    case 'tool_call_start':
    case 'tool_call_end': {
      const args = d.args_preview;
      const hasArgs = args !== undefined && args !== null && args !== '';
      return textOf(d.tool) + (hasArgs ? ' · ' + textOf(args) : '');
    }
    case 'assistant_message':
      return textOf(d.text);
    case 'memory_written':
      return textOf(d.summary);
    case 'error':
      return textOf(d.message);
    case 'plan_update':
      return Array.isArray(d.steps) ? `${d.steps.length} 步` : '';
    case 'turn_end': {
      const usage: Data = isObject(d.usage) ? d.usage : {};
      const cost = typeof d.cost_usd === 'number' ? d.cost_usd.toFixed(4) : '—';
      return `usage ${countOf(usage.input_tokens)}+${countOf(usage.output_tokens)} · cost ${cost}`;
    }
    default:
      if (typeof d.text === 'string') return textOf(d.text);
      if (typeof d.summary === 'string') return textOf(d.summary);
      return '';
  }
}

/** Milliseconds of a trace time, or null when it does not parse. */
export function parseTs(ts: unknown): number | null {
  if (typeof ts === 'number') return Number.isFinite(ts) ? ts : null;
  if (typeof ts !== 'string') return null;
  const ms = Date.parse(ts);
  return Number.isNaN(ms) ? null : ms;
}

export interface TraceLike {
  ts: unknown;
  kind: string;
  data?: unknown;
}

export interface MetaLike {
  turns: number;
  costUsd: number;
}

/**
 * Runs and cost of the current local day from the traces' turn ends; when no
 * trace has one, the totals of this page's life stand in.
 */
export function todayFigures(
  sessionIds: string[],
  tracesBySession: Record<string, TraceLike[] | undefined>,
  sessionMeta: Record<string, MetaLike | undefined>,
  now: number,
): { runs: number; cost: number } {
  const start = new Date(now);
  start.setHours(0, 0, 0, 0);
  const from = start.getTime();
  let runs = 0;
  let cost = 0;
  for (const id of sessionIds) {
    for (const ev of tracesBySession[id] ?? []) {
      if (ev.kind !== 'turn_end') continue;
      const ms = parseTs(ev.ts);
      if (ms === null || ms < from) continue;
      runs += 1;
      const c = isObject(ev.data) ? ev.data.cost_usd : undefined;
      if (typeof c === 'number') cost += c;
    }
  }
  if (runs > 0) return { runs, cost };
  for (const meta of Object.values(sessionMeta)) {
    if (!meta) continue;
    runs += meta.turns;
    cost += meta.costUsd;
  }
  return { runs, cost };
}

/** The head of an approval's warning line by risk. */
export function warnLine(a: { risk: string; reason?: string }): string {
  const head = a.risk === 'dangerous' ? '不可逆操作' : a.risk === 'elevated' ? '修改型操作' : '需人工确认';
  return '! ' + head + (a.reason ? ' · ' + a.reason.slice(0, 24) : '');
}

// ---- command bar -----------------------------------------------------------

/** What the command bar does with one parsed command. */
export type CommandPlan =
  | { kind: 'run'; text: string }
  | { kind: 'attach'; sessionId: string }
  | { kind: 'approve'; callId: string }
  | { kind: 'pause'; sessionId: string }
  | { kind: 'kill'; sessionId: string }
  | { kind: 'skills' }
  | { kind: 'error'; message: string };

export interface CommandEnv {
  /** Listed session ids, in list order. */
  sessionIds: string[];
  sessionNum: (id: string) => number;
  approvals: { call_id: string; session_id?: string }[];
  gateActive: boolean;
}

const noSession = (n: number) => `没有编号 ${n} 的任务`;

export function planCommand(cmd: ParsedCommand, env: CommandEnv): CommandPlan {
  const find = (n: number) => env.sessionIds.find((id) => env.sessionNum(id) === n);
  switch (cmd.kind) {
    case 'run':
      return env.gateActive ? { kind: 'error', message: GATE_ERROR } : { kind: 'run', text: cmd.text };
    case 'attach':
    case 'pause':
    case 'kill': {
      const id = find(cmd.num);
      return id === undefined ? { kind: 'error', message: noSession(cmd.num) } : { kind: cmd.kind, sessionId: id };
    }
    case 'approve': {
      const id = find(cmd.num);
      const a = id === undefined ? undefined : env.approvals.find((x) => x.session_id === id);
      return a ? { kind: 'approve', callId: a.call_id } : { kind: 'error', message: `#${cmd.num} 没有待审批请求` };
    }
    case 'skills':
      return { kind: 'skills' };
    case 'unknown':
      return {
        kind: 'error',
        message: `无法识别：${cmd.raw}（支持 run / attach / approve / pause / kill / / 技能）`,
      };
  }
}

export function pushHistory(history: string[], text: string): string[] {
  return [text, ...history].slice(0, HISTORY_LIMIT);
}

/** ArrowUp: one entry older, at most the oldest; null when there is nothing to recall. */
export function historyUp(history: string[], idx: number): { idx: number; text: string } | null {
  if (history.length === 0) return null;
  const next = Math.min(idx + 1, history.length - 1);
  return { idx: next, text: history[next] };
}

/** ArrowDown: one entry newer, down to the empty line at -1. */
export function historyDown(history: string[], idx: number): { idx: number; text: string } {
  const next = Math.max(idx - 1, -1);
  return { idx: next, text: next === -1 ? '' : (history[next] ?? '') };
}

/** The width of a running row's progress bar. */
export function progressScale(plan: { done: number; total: number } | null): number {
  return plan && plan.total > 0 ? plan.done / plan.total : 0.18;
}

/** What a cockpit row reads of a session's transcript. */
export interface TranscriptGlance {
  plan: PlanProgress | null;
  tool: ToolCardData | null;
  preview: string;
}

// The store replaces a transcript whenever it changes, so one scan per
// transcript is enough: while one session streams, the others are not read
// again.
const glances = new WeakMap<readonly ChatItem[], TranscriptGlance>();

export function transcriptGlance(items: readonly ChatItem[]): TranscriptGlance {
  let glance = glances.get(items);
  if (!glance) {
    glance = { plan: planProgressOf(items), tool: lastToolOf(items), preview: lastTextOf(items) };
    glances.set(items, glance);
  }
  return glance;
}

export interface CockpitRow extends TranscriptGlance {
  s: SessionSummary;
  running: boolean;
  queued: boolean;
  elapsedMs: number;
  costUsd: number;
}

const NO_ITEMS: readonly ChatItem[] = [];

/** One row per listed session, in list order. */
export function cockpitRows(
  sessions: readonly SessionSummary[],
  itemsBySession: Record<string, readonly ChatItem[] | undefined>,
  runningBySession: Record<string, boolean | undefined>,
  sessionMeta: Record<string, SessionRunMeta | undefined>,
  now: number,
): CockpitRow[] {
  return sessions.map((s) => {
    const id = s.session_id;
    const meta = sessionMeta[id];
    const running = !!runningBySession[id];
    return {
      s,
      running,
      queued: !!meta?.queued && !running,
      ...transcriptGlance(itemsBySession[id] ?? NO_ITEMS),
      elapsedMs: meta?.startedAt != null ? now - meta.startedAt : 0,
      costUsd: meta?.costUsd ?? 0,
    };
  });
}
