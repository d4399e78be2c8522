// evSummary runs once per render of a runs-timeline row: count it.
import * as real from '../desktop/src/lib/console';
import { counts } from './stream-render.counters';

export * from '../desktop/src/lib/console';

export function evSummary(kind: string, data: unknown): string {
  counts.traceRowRenders += 1;
  return real.evSummary(kind, data);
}
