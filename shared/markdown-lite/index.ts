// The small Markdown subset of the agent's answers, parsed into plain records.
// Nothing here renders: a renderer walks the returned tree.
//
// White space is the set that JavaScript's \s and String#trim already use
// (tab, LF, VT, FF, CR, space, NBSP, U+1680, U+2000–U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000, U+FEFF), so both are used as they are.

export interface TextNode {
  type: 'text';
  value: string;
}
export interface InlineCodeNode {
  type: 'inline_code';
  value: string;
}
export interface StrongNode {
  type: 'strong';
  children: InlineNode[];
}
export interface EmNode {
  type: 'em';
  children: InlineNode[];
}
export type InlineNode = TextNode | InlineCodeNode | StrongNode | EmNode;

export interface ParagraphBlock {
  type: 'paragraph';
  children: InlineNode[];
}
export interface HeadingBlock {
  type: 'heading';
  depth: number;
  children: InlineNode[];
}
export interface CodeBlock {
  type: 'code_block';
  lang: string | null;
  code: string;
}
export interface ListBlock {
  type: 'list';
  ordered: boolean;
  items: InlineNode[][];
}
export type Block = ParagraphBlock | HeadingBlock | CodeBlock | ListBlock;

// Line patterns run on every streamed piece of a line that may be very long,
// so each must match in linear time: no two quantifiers next to each other
// may take the same characters, or a failing match retries every split of a
// run between them. Where white space meets an optional part, the part
// starts with a character white space cannot be.
//
// The tag also admits "#" and "." so that c#, f# and .net blocks open a fence;
// otherwise their closing fence would open a block and swap prose and code.
// An empty tag leaves its group unmatched.
export const RE_FENCE_OPEN = /^(?:`{3,}|~{3,})\s*(?:([A-Za-z0-9_+\-#.]+)\s*)?$/;
export const RE_FENCE_CLOSE = /^(?:`{3,}|~{3,})\s*$/;
export const RE_HEADING = /^(#{1,6})\s([\s\S]*)$/;
export const RE_LIST_ITEM = /^\s*([-+*]|\d+[.)])\s([\s\S]*)$/;

const NON_BLANK = /\S/;
const MARKER = /[`*]/g;

export function parseMarkdown(src: string): Block[] {
  const blocks: Block[] = [];
  parseLines(splitLines(String(src ?? '')), blocks);
  return blocks;
}

// Line breaks are CR LF, a lone CR or LF; a final break yields a final empty line.
const LINE_BREAK = /\r\n|\r|\n/;

function splitLines(src: string): string[] {
  return src.split(LINE_BREAK);
}

/**
 * Appends the blocks of `lines` to `blocks`. Answers the last line index at
 * which the blocks so far can no longer change, whatever follows: the parser
 * stood there with nothing open, and got there without looking at that line
 * (after a blank line, a heading or a closing fence).
 */
function parseLines(lines: readonly string[], blocks: Block[]): { line: number; blocks: number } {
  let para: string[] = [];
  let settled = { line: 0, blocks: 0 };

  const flush = () => {
    if (para.length === 0) return;
    const text = para.join(' ').trim();
    para = [];
    blocks.push({ type: 'paragraph', children: parseInline(text) });
  };
  const settle = (line: number) => {
    settled = { line, blocks: blocks.length };
  };

  let i = 0;
  while (i < lines.length) {
    const line = lines[i];

    const fence = RE_FENCE_OPEN.exec(line);
    if (fence) {
      flush();
      const lang = fence[1] ?? null;
      const code: string[] = [];
      i++;
      while (i < lines.length && !RE_FENCE_CLOSE.test(lines[i])) code.push(lines[i++]);
      i++; // the closing fence, or past the end when there is none
      blocks.push({ type: 'code_block', lang, code: code.join('\n') });
      settle(i);
      continue;
    }

    const heading = RE_HEADING.exec(line);
    if (heading) {
      flush();
      blocks.push({
        type: 'heading',
        depth: heading[1].length,
        children: parseInline(heading[2].trim()),
      });
      i++;
      settle(i);
      continue;
    }

    const first = RE_LIST_ITEM.exec(line);
    if (first) {
      flush();
      const ordered = /[0-9]/.test(first[1]);
      const items: InlineNode[][] = [];
      while (i < lines.length) {
        const l = lines[i];
        const item = RE_LIST_ITEM.exec(l);
        if (item) {
          items.push(parseInline(item[2].trim()));
        } else if (/^\s/.test(l) && NON_BLANK.test(l)) {
          continueItem(items[items.length - 1], l.trim());
        } else {
          break; // this line is examined again as an ordinary line
        }
        i++;
      }
      blocks.push({ type: 'list', ordered, items });
      continue;
    }

    i++;
    if (!NON_BLANK.test(line)) {
      flush();
      settle(i);
    } else {
      para.push(line.trim());
    }
  }
  flush();
  return settled;
}

/**
 * Parses successive versions of one growing text, such as a streamed answer.
 * Each result equals `parseMarkdown` of the text given; the blocks that the
 * text's growth can no longer change are kept from the previous call (the
 * same records), so a call costs the unsettled tail of the text, not all of
 * it. A text that does not extend the previous one is parsed afresh.
 *
 * Results share records between calls: treat them as read-only.
 */
export interface MarkdownStream {
  parse(src: string): Block[];
  /** How many blocks at the start of the last result are settled. */
  settledCount(): number;
}

export function createMarkdownStream(): MarkdownStream {
  let settledText = '';
  let settled: Block[] = [];

  const parse = (input: string): Block[] => {
    const src = String(input ?? '');
    if (!src.startsWith(settledText)) {
      settledText = '';
      settled = [];
    }
    const tail = settledText ? src.slice(settledText.length) : src;
    const lines = splitLines(tail);
    const tailBlocks: Block[] = [];
    const mark = parseLines(lines, tailBlocks);
    // The line at the mark must exist, so that the line before it has ended
    // (an unclosed fence marks past the end). A CR that ends the text may yet
    // become a CR LF, but that only drops a blank line where nothing is open.
    if (mark.line > 0 && mark.line < lines.length) {
      const at = offsetOfLine(tail, lines, mark.line);
      settledText = src.slice(0, settledText.length + at);
      for (let b = 0; b < mark.blocks; b++) settled.push(tailBlocks[b]);
      tailBlocks.splice(0, mark.blocks);
    }
    return settled.concat(tailBlocks);
  };

  return { parse, settledCount: () => settled.length };
}

/** Where line `n` of `lines` (split from `text`) starts in `text`. */
function offsetOfLine(text: string, lines: readonly string[], n: number): number {
  let at = 0;
  for (let j = 0; j < n; j++) {
    at += lines[j].length;
    at += text.charCodeAt(at) === 13 && text.charCodeAt(at + 1) === 10 ? 2 : 1;
  }
  return at;
}

// Continuation lines are plain text: they are not parsed for inline marks.
function continueItem(item: InlineNode[], text: string): void {
  const last = item[item.length - 1];
  if (last && last.type === 'text') last.value += ' ' + text;
  else item.push({ type: 'text', value: text });
}

export function parseInline(text: string): InlineNode[] {
  const src = String(text ?? '');
  const out: InlineNode[] = [];
  let run = '';
  const emit = (node: InlineNode) => {
    if (run) {
      out.push({ type: 'text', value: run });
      run = '';
    }
    out.push(node);
  };

  let i = 0;
  while (i < src.length) {
    // Plain characters up to the next possible marker join the run at once.
    MARKER.lastIndex = i;
    const next = MARKER.exec(src);
    const at = next ? next.index : src.length;
    if (at > i) {
      run += src.slice(i, at);
      i = at;
      if (i >= src.length) break;
    }
    const c = src[i];
    // Inside a run of markers every one but the last few meets its
    // neighbour and stays text: take those at once, not one pass each.
    let end = i + 1;
    while (src[end] === c) end++;
    const keep = (c === '`' ? end - 1 : end - 3) - i;
    if (keep > 0) {
      run += src.slice(i, i + keep);
      i += keep;
    }
    if (c === '`') {
      const j = src.indexOf('`', i + 1);
      if (j > i + 1) {
        emit({ type: 'inline_code', value: src.slice(i + 1, j) });
        i = j + 1;
        continue;
      }
    } else if (src[i + 1] === '*') {
      const j = src.indexOf('**', i + 2);
      if (j > i + 2) {
        emit({ type: 'strong', children: parseInline(src.slice(i + 2, j)) });
        i = j + 2;
        continue;
      }
    } else {
      const j = src.indexOf('*', i + 1);
      if (j > i + 1) {
        emit({ type: 'em', children: parseInline(src.slice(i + 1, j)) });
        i = j + 1;
        continue;
      }
    }
    run += c;
    i++;
  }
  if (run) out.push({ type: 'text', value: run });
  if (out.length === 0) out.push({ type: 'text', value: '' });
  return out;
}
