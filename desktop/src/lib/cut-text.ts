// Cutting text to a length in UTF-16 code units without splitting a
// character: a pair of surrogates is kept whole or left out whole. A leaf
// module: the record boundary, the JSON writer and the display helpers all
// cut through it, so it imports nothing.

export const ELLIPSIS = '…';

/** The first `max` code units, never ending on the first half of a surrogate pair. */
export function cutText(text: string, max: number): string {
  if (text.length <= max) return text;
  let end = Math.max(0, max);
  const last = text.charCodeAt(end - 1);
  if (end > 0 && last >= 0xd800 && last <= 0xdbff) end -= 1;
  return text.slice(0, end);
}

/** `cutText`, with "…" after when anything was cut. */
export function cutWithEllipsis(text: string, max: number): string {
  return text.length > max ? cutText(text, max) + ELLIPSIS : text;
}
