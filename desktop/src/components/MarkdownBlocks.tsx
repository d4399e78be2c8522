// Draws the Markdown subset of an answer. Every value goes in as text: no
// markup from the kernel is ever interpreted.
import { memo, useRef, type ReactNode } from 'react';
import { createMarkdownStream, type Block, type InlineNode, type MarkdownStream } from '@tidewright/shared/markdown-lite';
import '../styles/pages/markdown.css';

function renderInline(nodes: InlineNode[]): ReactNode[] {
  return nodes.map((n, i) => {
    switch (n.type) {
      case 'text':
        return n.value;
      case 'strong':
        return <strong key={i}>{renderInline(n.children)}</strong>;
      case 'em':
        return <em key={i}>{renderInline(n.children)}</em>;
      case 'inline_code':
        return (
          <code key={i} className="md-inline-code">
            {n.value}
          </code>
        );
      default:
        return null;
    }
  });
}

function renderBlock(b: Block): ReactNode {
  switch (b.type) {
    case 'heading': {
      const depth = Math.min(6, Math.max(1, Math.trunc(b.depth) || 1));
      const Tag = `h${depth}` as 'h1';
      return <Tag className={`md-heading md-h${depth}`}>{renderInline(b.children)}</Tag>;
    }
    case 'paragraph':
      return <p className="md-paragraph">{renderInline(b.children)}</p>;
    case 'code_block':
      return (
        <div className="md-code-wrap">
          {b.lang ? <div className="md-code-lang">{b.lang}</div> : null}
          <pre className="md-code">
            <code>{b.code}</code>
          </pre>
        </div>
      );
    case 'list': {
      const items = b.items.map((it, i) => <li key={i}>{renderInline(it)}</li>);
      return b.ordered ? <ol className="md-list">{items}</ol> : <ul className="md-list">{items}</ul>;
    }
    default:
      return null;
  }
}

function sameInline(a: InlineNode[], b: InlineNode[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) {
    const x = a[i];
    const y = b[i];
    if (x.type !== y.type) return false;
    if (x.type === 'text' || x.type === 'inline_code') {
      if (x.value !== (y as typeof x).value) return false;
    } else if (!sameInline(x.children, (y as typeof x).children)) {
      return false;
    }
  }
  return true;
}

function sameBlock(a: Block, b: Block): boolean {
  if (a === b) return true;
  switch (a.type) {
    case 'paragraph':
      return b.type === 'paragraph' && sameInline(a.children, b.children);
    case 'heading':
      return b.type === 'heading' && a.depth === b.depth && sameInline(a.children, b.children);
    case 'code_block':
      return b.type === 'code_block' && a.lang === b.lang && a.code === b.code;
    case 'list':
      return (
        b.type === 'list' &&
        a.ordered === b.ordered &&
        a.items.length === b.items.length &&
        a.items.every((it, i) => sameInline(it, b.items[i]))
      );
    default:
      return false;
  }
}

// Blocks still open are new records on every parse: comparing them by content
// lets a streaming answer redraw only the block that grew. Settled blocks are
// the same records and compare at once.
const MdBlock = memo(
  function MdBlock({ block }: { block: Block }) {
    return <div className="md-block">{renderBlock(block)}</div>;
  },
  (prev, next) => sameBlock(prev.block, next.block),
);

const KNOWN_BLOCKS = new Set(['paragraph', 'heading', 'code_block', 'list']);

/** Blocks per run: a long answer is reconciled a run at a time. */
const RUN = 32;

interface RunProps {
  blocks: readonly Block[];
  start: number;
}

// A run draws blocks[start, start + RUN) in an element of its own (laid out
// and painted on its own, see markdown.css) and is skipped while all of them
// are the records it drew last time. Runs cover fixed index ranges, so a block
// keeps its element (and its entrance is not replayed) as the answer grows.
const BlockRun = memo(
  function BlockRun({ blocks, start }: RunProps) {
    const out: ReactNode[] = [];
    const end = Math.min(blocks.length, start + RUN);
    for (let i = start; i < end; i++) {
      const b = blocks[i];
      out.push(KNOWN_BLOCKS.has(b.type) ? <MdBlock key={i} block={b} /> : null);
    }
    return <div className="md-run">{out}</div>;
  },
  (prev, next) => {
    if (prev.start !== next.start) return false;
    const end = prev.start + RUN;
    if (Math.min(prev.blocks.length, end) !== Math.min(next.blocks.length, end)) return false;
    for (let i = prev.start; i < end && i < next.blocks.length; i++) {
      if (prev.blocks[i] !== next.blocks[i]) return false;
    }
    return true;
  },
);

/**
 * Draws `text`. Successive texts of one component are parsed as one growing
 * text: a streamed piece costs the answer's unsettled tail, not all of it.
 */
export function MarkdownBlocks({ text }: { text: string }) {
  const stream = useRef<MarkdownStream | null>(null);
  if (stream.current === null) stream.current = createMarkdownStream();
  const blocks = stream.current.parse(text);
  const runs: ReactNode[] = [];
  for (let start = 0; start < blocks.length; start += RUN) {
    runs.push(<BlockRun key={start} blocks={blocks} start={start} />);
  }
  return <>{runs}</>;
}
