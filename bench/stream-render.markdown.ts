// parseMarkdown runs once per render of an answer row: count it.
import * as real from '../shared/markdown-lite/index';
import { counts } from './stream-render.counters';

export * from '../shared/markdown-lite/index';

export function parseMarkdown(src: string): real.Block[] {
  counts.markdownParses += 1;
  return real.parseMarkdown(src);
}
