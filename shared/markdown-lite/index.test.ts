import { describe, expect, it } from 'vitest';
import { createMarkdownStream, parseInline, parseMarkdown, type Block, type InlineNode } from './index';

const t = (value: string): InlineNode => ({ type: 'text', value });
const p = (...children: InlineNode[]): Block => ({ type: 'paragraph', children });

describe('parseMarkdown blocks', () => {
  it.each([
    ['', []],
    ['  \n\t\n\u3000\n', []],
  ])('blank text %j gives no blocks', (src, want) => {
    expect(parseMarkdown(src)).toEqual(want);
  });

  it('joins paragraph lines with single spaces and splits at blank lines', () => {
    expect(parseMarkdown('one\r\n  two  \rthree\n\nfour')).toEqual([p(t('one two three')), p(t('four'))]);
  });

  it.each([
    ['# Title', { type: 'heading', depth: 1, children: [t('Title')] }],
    ['###### six ##', { type: 'heading', depth: 6, children: [t('six ##')] }],
    ['# ', { type: 'heading', depth: 1, children: [t('')] }],
    ['## **b**', { type: 'heading', depth: 2, children: [{ type: 'strong', children: [t('b')] }] }],
  ])('heading %j', (src, block) => {
    expect(parseMarkdown(src)).toEqual([block]);
  });

  it.each([['####### seven'], ['#tag'], ['---'], ['1.2.3 release'], ['    ```']])(
    '%j is a paragraph line',
    (src) => {
      expect(parseMarkdown(src)).toEqual([p(t(src.trim()))]);
    },
  );

  it.each([
    ['```ts\nconst a = 1;\n  indented\n```', 'ts', 'const a = 1;\n  indented'],
    ['```\n```', null, ''],
    ['```c++\nx\n~~~', 'c++', 'x'],
    ['~~~my-lang_2\nx\n```', 'my-lang_2', 'x'],
    ['```c#\nvar x = 1;\n```', 'c#', 'var x = 1;'],
    ['```f#\nlet x = 1\n```', 'f#', 'let x = 1'],
    ['```asp.net\nx\n```', 'asp.net', 'x'],
    ['```\nrest\n# not heading\n- not item', null, 'rest\n# not heading\n- not item'],
    ['```\na\n```js\nb\n```', null, 'a\n```js\nb'],
    ['```  ts \t\nx\n```', 'ts', 'x'],
    ['``` \t\nx\n```  ', null, 'x'],
    ['`````\u3000sh\u3000\nx\n~~~', 'sh', 'x'],
  ])('fence %j', (src, lang, code) => {
    expect(parseMarkdown(src)).toEqual([{ type: 'code_block', lang, code }]);
  });

  it('a c# block closes where it should, so prose after it stays prose', () => {
    const blocks = parseMarkdown('Use:\n```c#\nConsole.Write(1);\n```\nThen *run* it.');
    expect(blocks.map((b) => b.type)).toEqual(['paragraph', 'code_block', 'paragraph']);
    expect(blocks[2]).toEqual(p(t('Then '), { type: 'em', children: [t('run')] }, t(' it.')));
  });

  it('a tag with a second word is not a fence', () => {
    expect(parseMarkdown('```js extra\ncode')).toEqual([p(t('```js extra code'))]);
  });

  it('headings, fences and items interrupt a paragraph', () => {
    const blocks = parseMarkdown('a\n# h\nb\n- i\nc\n```\nx\n```');
    expect(blocks.map((b) => b.type)).toEqual(['paragraph', 'heading', 'paragraph', 'list', 'paragraph', 'code_block']);
    // "c" is not indented, so it ends the list and starts a paragraph
    expect(parseMarkdown('- i\nc')).toEqual([
      { type: 'list', ordered: false, items: [[t('i')]] },
      p(t('c')),
    ]);
  });

  it('lists are flat: markers and depths mix, the first item decides ordered', () => {
    expect(parseMarkdown('- a\n  1. b\n    * c\n+ d')).toEqual([
      { type: 'list', ordered: false, items: [[t('a')], [t('b')], [t('c')], [t('d')]] },
    ]);
    expect(parseMarkdown('3. x\n4) y')).toEqual([{ type: 'list', ordered: true, items: [[t('x')], [t('y')]] }]);
  });

  it('a blank line between lists makes two lists; "- " alone is an empty item', () => {
    expect(parseMarkdown('- a\n\n- \n')).toEqual([
      { type: 'list', ordered: false, items: [[t('a')]] },
      { type: 'list', ordered: false, items: [[t('')]] },
    ]);
  });

  it('indented lines continue the last item as plain text, fences included', () => {
    expect(parseMarkdown('- run **it**\n  ```sh\n  *x*\n  ```')).toEqual([
      {
        type: 'list',
        ordered: false,
        items: [[t('run '), { type: 'strong', children: [t('it')] }, t('```sh *x* ```')]],
      },
    ]);
    expect(parseMarkdown('- a\n  b\n   c')).toEqual([{ type: 'list', ordered: false, items: [[t('a b c')]] }]);
  });
});

describe('long lines', () => {
  // Each line holds runs that a pattern with two quantifiers over the same
  // characters would split in every way before failing: at this length that
  // would take minutes, where a linear match takes milliseconds.
  const N = 400_000;
  const sp = ' '.repeat(N);
  const ticks = '`'.repeat(N);
  const list = (...items: InlineNode[][]): Block => ({ type: 'list', ordered: false, items });
  it.each<[string, string, Block[]]>([
    ['a fence, spaces, then two words', '```' + sp + 'x y', [p(t('```' + sp + 'x y'))]],
    ['a fence, spaces, a tag, spaces, a word', '``` x' + sp + 'y', [p(t('``` x' + sp + 'y'))]],
    ['a fence, spaces, then backticks', '~~~' + sp + ticks + 'x', [p(t('~~~' + sp + ticks + 'x'))]],
    ['a fence and spaces only', '```' + sp, [{ type: 'code_block', lang: null, code: '' }]],
    ['a fence, spaces, a tag, spaces', '```' + sp + 'ts' + sp, [{ type: 'code_block', lang: 'ts', code: '' }]],
    ['backticks without a tag', ticks + 'a`b', [p(t(ticks.slice(1)), { type: 'inline_code', value: 'a' }, t('b'))]],
    ['backticks and spaces closing nothing', '```x\n' + ticks + sp + 'y', [{ type: 'code_block', lang: 'x', code: ticks + sp + 'y' }]],
    ['spaces then digits', sp + '1'.repeat(N) + 'x', [p(t('1'.repeat(N) + 'x'))]],
    ['an item of spaces', '- ' + sp, [list([t('')])]],
    ['hashes', '#'.repeat(N) + ' x', [p(t('#'.repeat(N) + ' x'))]],
    ['stars', '*'.repeat(N), [p(t('*'.repeat(N)))]],
    ['words without a break', 'word '.repeat(N / 5), [p(t('word '.repeat(N / 5).trim()))]],
  ])('%s: parsed as a short line is', (_name, src, want) => {
    expect(parseMarkdown(src)).toEqual(want);
  });
});

describe('parseInline', () => {
  it.each<[string, InlineNode[]]>([
    ['', [t('')]],
    ['plain', [t('plain')]],
    ['a `b*c*` d', [t('a '), { type: 'inline_code', value: 'b*c*' }, t(' d')]],
    ['`` x`y`', [t('`'), { type: 'inline_code', value: ' x' }, t('y`')]],
    ['**bold** and *em*', [{ type: 'strong', children: [t('bold')] }, t(' and '), { type: 'em', children: [t('em')] }]],
    ['**open', [t('**open')]],
    ['*open', [t('*open')]],
    ['****', [t('****')]],
    ['```a`', [t('``'), { type: 'inline_code', value: 'a' }]],
    ['*****a*', [t('****'), { type: 'em', children: [t('a')] }]],
    ['***a**', [{ type: 'strong', children: [t('*a')] }]],
    ['** **', [{ type: 'strong', children: [t(' ')] }]],
    ['**a `b** c`', [{ type: 'strong', children: [t('a `b')] }, t(' c`')]],
    ['*a **b** c*', [{ type: 'em', children: [t('a ')] }, { type: 'em', children: [t('b')] }, { type: 'em', children: [t(' c')] }]],
    ['**x *y* z**', [{ type: 'strong', children: [t('x '), { type: 'em', children: [t('y')] }, t(' z')] }]],
  ])('%j', (src, want) => {
    expect(parseInline(src)).toEqual(want);
  });
});

describe('createMarkdownStream', () => {
  // A small deterministic generator, so that a failure can be replayed.
  function rng(seed: number) {
    let s = seed >>> 0;
    return (n: number) => {
      s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
      return s % n;
    };
  }
  const LINES = [
    '# Title', '## **bold** head', '#nohead', '', '', '  ', 'plain text with `code` and *em*',
    'more **text', 'closing** here', '- item one', '* item two', '3. third', '10) tenth', '  indented continuation',
    '   ```', '```ts', '```c#', '~~~', '```', '```js extra', '---', '1.2.3 release', '\u3000', 'end',
  ];
  const BREAKS = ['\n', '\n', '\n', '\r\n', '\r'];
  function corpus(seed: number, lines = 60): string {
    const pick = rng(seed);
    let out = '';
    for (let i = 0; i < lines; i++) out += LINES[pick(LINES.length)] + BREAKS[pick(BREAKS.length)];
    return out;
  }

  it.each([1, 2, 3, 4, 5, 6, 7, 8])('growing text in random pieces parses as the whole text does (seed %i)', (seed) => {
    const text = corpus(seed);
    const pick = rng(seed * 7919);
    const stream = createMarkdownStream();
    for (let at = 0; at < text.length; ) {
      at = Math.min(text.length, at + 1 + pick(12));
      const part = text.slice(0, at);
      expect(stream.parse(part)).toEqual(parseMarkdown(part));
    }
  });

  it('character by character, line breaks split across pieces included', () => {
    const text = '# A\r\n\r\npara\rgraph\r\r- x\r\n  y\r\n\r\n```py\r\ncode\r\n```\r\nafter\n\n~~~\nopen';
    const stream = createMarkdownStream();
    for (let at = 0; at <= text.length; at++) {
      expect(stream.parse(text.slice(0, at))).toEqual(parseMarkdown(text.slice(0, at)));
    }
  });

  it('a text that does not extend the last one is parsed afresh', () => {
    const stream = createMarkdownStream();
    stream.parse('# One\n\nfirst para\n\nsecond');
    for (const text of ['# Two\n\nother', '', '# One\n\nfirst', '- a\n\n- b\n\nc']) {
      expect(stream.parse(text)).toEqual(parseMarkdown(text));
    }
  });

  it('keeps the settled blocks as the same records', () => {
    const stream = createMarkdownStream();
    const first = stream.parse('# Head\n\nOne paragraph.\n\n```sh\nls\n```\nstill');
    expect(stream.settledCount()).toBe(3);
    const next = stream.parse('# Head\n\nOne paragraph.\n\n```sh\nls\n```\nstill growing\n\n- a');
    expect(next.map((b, i) => b === first[i])).toEqual([true, true, true, false, false]);
    expect(stream.settledCount()).toBe(4);
  });

  it.each([
    ['an open fence', '```\ncode\n\nmore code\n'],
    ['a list', '- a\n- b\n'],
    ['a paragraph', 'one\ntwo\n'],
    ['a heading without its line break', '# h'],
  ])('nothing in %s settles before it can no longer change', (_name, text) => {
    const stream = createMarkdownStream();
    stream.parse(text);
    expect(stream.settledCount()).toBe(0);
  });
});
