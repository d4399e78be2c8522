// argSummary runs once per render of a tool line: count it.
import * as real from '../desktop/src/lib/cockpit';
import { counts } from './stream-render.counters';

export * from '../desktop/src/lib/cockpit';

export function argSummary(argsPreview: string): string {
  counts.toolLineRenders += 1;
  return real.argSummary(argsPreview);
}
