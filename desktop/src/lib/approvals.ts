// Pure logic of the approval centre: risk texts, the flattened argument rows
// and the index of the approval on screen.
import { isObject } from '@tidewright/shared/types';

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

function leafText(v: unknown): string {
  if (Array.isArray(v)) return JSON.stringify(v);
  if (v === null) return 'null';
  return String(v);
}

/** Flattens a JSON argument preview to dotted rows; a preview that is not JSON gives only its raw text. */
export function parseArgs(preview: string): { rows: ArgRow[]; pretty: string } {
  let parsed: unknown;
  try {
    parsed = JSON.parse(preview);
  } catch {
    return { rows: [], pretty: preview };
  }
  const rows: ArgRow[] = [];
  const walk = (v: unknown, path: string) => {
    if (isObject(v)) {
      for (const [k, child] of Object.entries(v)) walk(child, path ? `${path}.${k}` : k);
      return;
    }
    rows.push({ key: path, value: leafText(v), hot: isHot(path) });
  };
  walk(parsed, '');
  return { rows, pretty: JSON.stringify(parsed, null, 2) };
}

/** The index shown: the chosen one, clamped to the queue as it is now. */
export function shownIndex(activeIdx: number, n: number): number {
  return Math.min(activeIdx, Math.max(0, n - 1));
}

export const QUEUE_ARG_LEN = 34;

export function queueArg(preview: string): string {
  return preview.slice(0, QUEUE_ARG_LEN);
}
