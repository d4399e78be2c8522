// Pure logic of the approval centre: risk texts, the flattened argument rows
// and the index of the approval on screen.
import { isObject } from '@tidewright/shared/types';
import { boundedJson } from './bounded-json';
import { cutWithEllipsis } from './cut-text';

export type Risk = 'dangerous' | 'elevated' | 'normal';

export const RISK_LABEL: Record<Risk, string> = {
  dangerous: 'DANGEROUS',
  elevated: 'ELEVATED',
  normal: 'NORMAL',
};

export const RISK_DESC: Record<Risk, string> = {
  dangerous: '该操作不可撤销或影响面大，命中高危档位，请仔细核对参数。',
  elevated: '该操作会修改文件、执行命令或访问网络，请确认参数符合预期。',
  normal: '该操作风险较低，仍需人工确认一次。',
};

/** Argument names worth highlighting (matched as substrings of the last path segment). */
export const HOT_KEYS = [
  'command',
  'cmd',
  'path',
  'file',
  'dir',
  'url',
  'target',
  'dest',
  'pattern',
  'force',
  'recursive',
];

export interface ArgRow {
  key: string;
  value: string;
  hot: boolean;
}

function isHot(path: string): boolean {
  const last = path.split('.').pop()!.toLowerCase();
  return HOT_KEYS.some((k) => last.includes(k));
}

/** A preview longer than this is shown cut and unparsed: formatting it would hold the page. */
export const ARGS_FORMAT_MAX = 65_536;
/** Levels flattened into rows and written out in the pretty text; deeper values read "…". */
export const ARGS_MAX_DEPTH = 24;
/** Rows listed at most; the pretty text still shows the whole (bounded) value. */
export const ARGS_MAX_ROWS = 200;

function leafText(v: unknown): string {
  if (v === null) return 'null';
  if (typeof v === 'object') return boundedJson(v, { maxDepth: 4, maxLength: 400 });
  return String(v);
}

/**
 * Flattens a JSON argument preview to dotted rows; a preview that is not JSON
 * gives only its raw text. Bounded for any peer: a preview past
 * `ARGS_FORMAT_MAX` is cut and not parsed, nesting past `ARGS_MAX_DEPTH` is
 * summarised, and at most `ARGS_MAX_ROWS` rows are made.
 */
export function parseArgs(preview: string): { rows: ArgRow[]; pretty: string } {
  if (preview.length > ARGS_FORMAT_MAX) return { rows: [], pretty: cutWithEllipsis(preview, ARGS_FORMAT_MAX) };
  let parsed: unknown;
  try {
    parsed = JSON.parse(preview);
  } catch {
    return { rows: [], pretty: preview };
  }
  const rows: ArgRow[] = [];
  const walk = (v: unknown, path: string, depth: number) => {
    if (rows.length >= ARGS_MAX_ROWS) return;
    if (isObject(v) && depth < ARGS_MAX_DEPTH) {
      for (const [k, child] of Object.entries(v)) walk(child, path ? `${path}.${k}` : k, depth + 1);
      return;
    }
    rows.push({ key: path, value: leafText(v), hot: isHot(path) });
  };
  walk(parsed, '', 0);
  return { rows, pretty: boundedJson(parsed, { indent: 2, maxDepth: ARGS_MAX_DEPTH, maxLength: ARGS_FORMAT_MAX }) };
}

/** The index shown: the chosen one, clamped to the queue as it is now. */
export function shownIndex(activeIdx: number, n: number): number {
  return Math.min(activeIdx, Math.max(0, n - 1));
}

export const QUEUE_ARG_LEN = 34;

export function queueArg(preview: string): string {
  return preview.slice(0, QUEUE_ARG_LEN);
}
