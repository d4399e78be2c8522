// Draws the Markdown subset of an answer. Every value goes in as text: no
// markup from the kernel is ever interpreted.
import type { ReactNode } from 'react';
import { parseMarkdown, type Block, type InlineNode } from '@tidewright/shared/markdown-lite';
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

export function MarkdownBlocks({ text }: { text: string }) {
  const blocks = parseMarkdown(text);
  return (
    <>
      {blocks.map((b, i) => {
        const inner = renderBlock(b);
        // Keyed by position: while an answer streams only its last block grows,
        // so earlier blocks keep their element (and their entrance is not replayed).
        return inner === null ? null : (
          <div className="md-block" key={i}>
            {inner}
          </div>
        );
      })}
    </>
  );
}
