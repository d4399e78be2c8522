// An answer row parses its text once per render: count the parses.
import * as real from '../shared/markdown-lite/index';
import { counts } from './stream-render.counters';

export * from '../shared/markdown-lite/index';

export function parseMarkdown(src: string): real.Block[] {
  counts.markdownParses += 1;
  return real.parseMarkdown(src);
}

export function createMarkdownStream(): real.MarkdownStream {
  const stream = real.createMarkdownStream();
  return {
    parse(src: string) {
      counts.markdownParses += 1;
      const t = performance.now();
      const blocks = stream.parse(src);
      counts.markdownMaxMs = Math.max(counts.markdownMaxMs, performance.now() - t);
      return blocks;
    },
    settledCount: () => stream.settledCount(),
  };
}
