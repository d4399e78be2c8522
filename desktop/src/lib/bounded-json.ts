// JSON text of a value of any depth and size, with bounds: nesting past
// `maxDepth` is written as "…", and writing stops once the text passes
// `maxLength`. A peer's value can be nested thousands of levels deep or hold
// megabytes; the plain JSON.stringify would overflow the stack or hold the
// page for as long as the value is large.

import { ELLIPSIS, cutWithEllipsis } from './cut-text';

export interface JsonBounds {
  /** Spaces per level; 0 writes the text on one line. */
  indent?: number;
  /** Levels written out; deeper objects and lists read "…". */
  maxDepth?: number;
  /** The text is cut with "…" once it is longer than this. */
  maxLength?: number;
}

function scalar(value: unknown): string | undefined {
  if (value === null) return 'null';
  switch (typeof value) {
    case 'string':
      return JSON.stringify(value);
    case 'number':
      return Number.isFinite(value) ? String(value) : 'null';
    case 'boolean':
      return String(value);
    case 'bigint':
      return String(value);
    default:
      return undefined; // undefined, functions, symbols: left out as JSON does
  }
}

export function boundedJson(value: unknown, bounds: JsonBounds = {}): string {
  const indent = bounds.indent ?? 0;
  const maxDepth = bounds.maxDepth ?? 32;
  const maxLength = bounds.maxLength ?? 65_536;
  const parts: string[] = [];
  let length = 0;
  let full = false;

  const put = (piece: string) => {
    if (full) return;
    parts.push(piece);
    length += piece.length;
    if (length > maxLength) full = true;
  };

  const newline = (depth: number) => (indent > 0 ? '\n' + ' '.repeat(indent * depth) : '');
  const colon = indent > 0 ? ': ' : ':';

  const write = (v: unknown, depth: number): void => {
    if (full) return;
    const plain = scalar(v);
    if (plain !== undefined) return put(plain);
    if (typeof v !== 'object' || v === null) return put('null');
    const list = Array.isArray(v);
    if (depth >= maxDepth) return put(list ? `[${ELLIPSIS}]` : `{${ELLIPSIS}}`);
    put(list ? '[' : '{');
    let written = 0;
    const member = (key: string | null, child: unknown) => {
      if (full) return;
      if (key !== null && scalar(child) === undefined && (typeof child !== 'object' || child === null)) return;
      if (written > 0) put(',');
      written += 1;
      put(newline(depth + 1));
      if (key !== null) put(JSON.stringify(key) + colon);
      write(child, depth + 1);
    };
    if (list) {
      const items = v as unknown[];
      for (let i = 0; i < items.length && !full; i += 1) member(null, items[i]);
    } else {
      for (const key in v) {
        if (full) break;
        if (Object.prototype.hasOwnProperty.call(v, key)) member(key, (v as Record<string, unknown>)[key]);
      }
    }
    if (written > 0) put(newline(depth));
    put(list ? ']' : '}');
  };

  write(value, 0);
  return cutWithEllipsis(parts.join(''), maxLength);
}
