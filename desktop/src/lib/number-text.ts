// Numbers typed into settings fields.

/**
 * The whole number at the start of a field's text (base 10), or `fallback`
 * when there is none or it reads 0.
 */
export function wholeOr(text: string, fallback: number): number {
  const n = parseInt(text, 10);
  return Number.isNaN(n) || n === 0 ? fallback : n;
}
