// argSummary runs once per render of a tool line, planProgressOf once per
// reading of a transcript: count them.
import * as real from '../desktop/src/lib/cockpit';
import { counts } from './stream-render.counters';

export * from '../desktop/src/lib/cockpit';

export function argSummary(argsPreview: string): string {
  counts.toolLineRenders += 1;
  return real.argSummary(argsPreview);
}

export function planProgressOf(items: Parameters<typeof real.planProgressOf>[0]): ReturnType<typeof real.planProgressOf> {
  counts.transcriptScans += 1;
  return real.planProgressOf(items);
}
