// Display helpers shared by the pages that show running work, and the grammar
// of the console's command bar. Pure functions; where a value cannot be
// derived they give "" or null rather than inventing one.
//
// White space is the set of JavaScript's \s and String#trim. Lengths and cuts
// count UTF-16 code units.
import type { ChatItem, PlanItem, ToolCardData } from '../state/store';
import { cutText } from './cut-text';

// The model catalogue and its helpers are kept in ./models and belong to this
// module's surface as well, so that either path serves.
export * from './models';

// ---------------------------------------------------------------- text helpers

/** Replaces every run of white space by one space. */
export function collapseWs(text: string): string {
  return text.replace(/\s+/g, ' ');
}

const isBlank = (s: string) => !/\S/.test(s);

/**
 * The first `max` code units of the text with white space collapsed and
 * trimmed (`cutText(collapseWs(text).trim(), max)`), reading only as much of
 * the text as that needs: a streaming answer grows without end.
 */
export function previewText(text: string, max: number): string {
  for (let k = 4 * max + 64; ; k *= 4) {
    const head = text.length <= k ? text : text.slice(0, k);
    const line = collapseWs(head).trim();
    // More than `max` units of the head's line: the whole text's line begins
    // with the same ones (only a run of white space across the cut differs).
    if (head === text || line.length > max) return cutText(line, max);
  }
}

// ---------------------------------------------------------- session numbers

const numBySession = new Map<string, number>();
let nextNum = 1041;

/** Display number of a session, given in the order of first display for the page's life. */
export function sessionNum(sessionId: string): number {
  let n = numBySession.get(sessionId);
  if (n === undefined) {
    n = nextNum++;
    numBySession.set(sessionId, n);
  }
  return n;
}

export function sessionLabel(sessionId: string): string {
  return '#' + sessionNum(sessionId);
}

// --------------------------------------------------------------- formatters

const finite = (n: number) => (typeof n === 'number' && Number.isFinite(n) ? n : 0);
const pad2 = (n: number) => String(n).padStart(2, '0');

// toFixed rounds on the exact binary value with exact halves going away from
// zero, which is the rounding the figures are specified with.

export function fmtClock(ms: number): string {
  const s = Math.max(0, Math.round(finite(ms) / 1000));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const sec = s % 60;
  return h > 0 ? `${h}:${pad2(m)}:${pad2(sec)}` : `${pad2(m)}:${pad2(sec)}`;
}

/** The kernel's `cost_usd` figure, shown as it is with the sign the pages use. */
export function fmtCost(amount: number): string {
  return '¥' + finite(amount).toFixed(2);
}

export function fmtTokens(count: number): string {
  const n = finite(count);
  return n >= 1000 ? (n / 1000).toFixed(1) + 'k' : String(n);
}

export function fmtDurationMs(ms: number): string {
  const n = finite(ms);
  if (n >= 10000) return (n / 1000).toFixed(0) + 's';
  if (n >= 1000) return (n / 1000).toFixed(1) + 's';
  return Math.round(n) + 'ms';
}

export function fmtTimeOfDay(epochMs: number): string {
  const d = new Date(finite(epochMs));
  return `${pad2(d.getHours())}:${pad2(d.getMinutes())}:${pad2(d.getSeconds())}`;
}

export function greeting(now: Date = new Date()): string {
  const h = now.getHours();
  if (h < 6) return '夜深了';
  if (h < 12) return '早上好';
  if (h < 18) return '下午好';
  return '晚上好';
}

// ---------------------------------------------------------- tool summaries

const ARG_KEYS = ['command', 'cmd', 'query', 'pattern', 'path', 'file', 'url', 'description', 'text'];

function readJson(text: string): { ok: true; value: unknown } | { ok: false } {
  try {
    return { ok: true, value: JSON.parse(text) };
  } catch {
    return { ok: false };
  }
}

const argText = (s: string) => cutText(collapseWs(s.trim()), 40);

/** The short argument shown after a tool's name (at most 40 units). */
export function argSummary(argsPreview: string): string {
  const text = String(argsPreview ?? '');
  const parsed = readJson(text);
  if (!parsed.ok || parsed.value === null) return cutText(collapseWs(text), 40);
  const value = parsed.value;

  // A JSON string is one text; summarise it whole.
  if (typeof value === 'string') return isBlank(value) ? '' : argText(value);
  if (typeof value !== 'object') return '';

  if (!Array.isArray(value)) {
    const obj = value as Record<string, unknown>;
    const key = ARG_KEYS.find((k) => Object.prototype.hasOwnProperty.call(obj, k) && obj[k] !== null);
    if (key !== undefined) {
      const v = obj[key];
      if (typeof v === 'string' && !isBlank(v)) return argText(v);
    }
  }
  // Object.values orders integer keys ascending, then the rest as written.
  for (const v of Object.values(value as object)) {
    if (typeof v === 'string' && !isBlank(v)) return argText(v);
  }
  return '';
}

/** The first non-blank line of a result preview (at most 48 units). */
export function resultSummary(resultPreview: string): string {
  const line = String(resultPreview ?? '')
    .split('\n')
    .find((l) => !isBlank(l));
  return line === undefined ? '' : cutText(collapseWs(line).trim(), 48);
}

export interface FilePreview {
  filename: string;
  lines: string[];
}

export const WRITE_TOOLS = ['write', 'write_file', 'create_file', 'edit', 'edit_file'];

const PATH_KEYS = ['path', 'file', 'filename', 'target'];
const lastSegment = (p: string) => p.split(/[/\\]/).pop() ?? '';

function fileNameFromArgs(args: string): string | null {
  const parsed = readJson(args);
  if (parsed.ok && parsed.value !== null) {
    const v = parsed.value;
    if (typeof v !== 'object' || Array.isArray(v)) return null;
    const obj = v as Record<string, unknown>;
    const key = PATH_KEYS.find((k) => Object.prototype.hasOwnProperty.call(obj, k) && obj[k] !== null);
    if (key === undefined) return null;
    const p = obj[key];
    return typeof p === 'string' ? lastSegment(p) : null;
  }
  // Cut-off or free text: the first path-like stretch with an extension.
  for (const m of args.matchAll(/[A-Za-z0-9_./\\-]+/g)) {
    const s = m[0];
    let dot = -1;
    for (let k = s.length - 2; k >= 1; k--) {
      if (s[k] === '.' && /[A-Za-z]/.test(s[k + 1])) {
        dot = k;
        break;
      }
    }
    if (dot < 0) continue;
    const ext = /^[A-Za-z]{1,6}/.exec(s.slice(dot + 1))![0];
    return lastSegment(s.slice(0, dot + 1) + ext);
  }
  return null;
}

/** File name and first lines of a file-writing call, or null for other tools. */
export function filePreviewOf(card: ToolCardData): FilePreview | null {
  const tool = String(card.tool ?? '').toLowerCase();
  if (!WRITE_TOOLS.some((f) => tool.includes(f))) return null;
  const filename = fileNameFromArgs(String(card.args_preview ?? ''));
  if (!filename) return null;
  const lines = String(card.result_preview ?? '')
    .split('\n')
    .map((l) => l.trim())
    .filter((l) => l !== '')
    .slice(0, 4);
  return { filename, lines };
}

// ------------------------------------------------------ transcript digests

export interface PlanProgress {
  done: number;
  total: number;
  current: string | null;
}

export function planProgressOf(items: readonly ChatItem[]): PlanProgress | null {
  for (let i = items.length - 1; i >= 0; i--) {
    const it = items[i];
    if (it.kind !== 'plan') continue;
    const steps = (it as PlanItem).plan.steps ?? [];
    const next = steps.find((s) => !s.done);
    return {
      done: steps.filter((s) => s.done).length,
      total: steps.length,
      current: next ? next.text : null,
    };
  }
  return null;
}

export function lastToolOf(items: readonly ChatItem[]): ToolCardData | null {
  for (let i = items.length - 1; i >= 0; i--) {
    const it = items[i];
    if (it.kind === 'tool') return it.card;
  }
  return null;
}

/** The latest thing said in a transcript, for one-line previews (at most 60 units). */
export function lastTextOf(items: readonly ChatItem[]): string {
  for (let i = items.length - 1; i >= 0; i--) {
    const it = items[i];
    if (it.kind === 'assistant') {
      if (isBlank(it.text)) continue;
      return previewText(it.text, 60);
    }
    if (it.kind === 'user') return previewText(it.text, 60);
    if (it.kind === 'status') return cutText(it.text.trim(), 60);
  }
  return '';
}

// ---------------------------------------------------------- command grammar

export type Command =
  | { kind: 'run'; text: string }
  | { kind: 'attach' | 'approve' | 'pause' | 'kill'; num: number }
  | { kind: 'skills' }
  | { kind: 'unknown'; raw: string };

const SKILLS_COMMANDS = ['/ 技能', '/技能', '/skills'];
const NUM_VERBS = ['attach', 'pause', 'kill', 'approve'] as const;
const OPEN_QUOTES = '「"\'';
const CLOSE_QUOTES = '」"\'';

// "run" counts only as a whole word: followed by white space, a quote or the end.
const RUN_PREFIX = /^run(?=\s|["'「]|$)\s*/i;

function runText(input: string): string | null {
  const m = RUN_PREFIX.exec(input);
  if (!m) return null;
  let rest = input.slice(m[0].length);
  // At most one quote comes off each end, and only while a character remains.
  if (rest.length > 1 && OPEN_QUOTES.includes(rest[0])) rest = rest.slice(1);
  if (rest.length > 1 && CLOSE_QUOTES.includes(rest[rest.length - 1])) rest = rest.slice(0, -1);
  const text = rest.trim();
  return text === '' ? null : text;
}

export function parseCommand(input: string): Command {
  const line = String(input ?? '').trim();
  if (line === '') return { kind: 'unknown', raw: '' };
  if (SKILLS_COMMANDS.includes(line)) return { kind: 'skills' };

  const digits = /(\d+)$/.exec(line)?.[1] ?? '';
  const num = digits.length >= 2 ? parseInt(digits.slice(-6), 10) : null;

  const text = runText(line);
  if (text !== null) return { kind: 'run', text };

  const verb = line.split(/\s+/)[0].toLowerCase().replace(/[#：:]/g, '');
  const kind = NUM_VERBS.find((v) => v === verb);
  if (kind) return num === null ? { kind: 'unknown', raw: line } : { kind, num };
  return { kind: 'unknown', raw: line };
}
