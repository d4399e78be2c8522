import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { MarkdownBlocks } from './MarkdownBlocks';

afterEach(cleanup);

const draw = (text: string) => render(<MarkdownBlocks text={text} />).container;
const tags = (root: Element) => Array.from(root.querySelectorAll('*')).map((e) => e.tagName.toLowerCase());

describe('MarkdownBlocks', () => {
  it('draws nothing for blank text', () => {
    expect(draw('').innerHTML).toBe('');
    expect(draw('\n  \n').innerHTML).toBe('');
  });

  it('wraps each block and draws headings, paragraphs, code and lists', () => {
    const root = draw('## Plan\nDo **this** and *that* with `npm test`.\n```ts\nconst a = 1;\n```\n3. one\n4. two\n- x');
    const blocks = Array.from(root.querySelectorAll('.md-run > *'));
    expect(blocks.every((b) => b.className === 'md-block')).toBe(true);
    expect(blocks.map((b) => b.firstElementChild!.tagName.toLowerCase())).toEqual(['h2', 'p', 'div', 'ol']);

    expect(root.querySelector('h2')!.className).toBe('md-heading md-h2');
    const p = root.querySelector('p.md-paragraph')!;
    expect(p.querySelector('strong')!.textContent).toBe('this');
    expect(p.querySelector('em')!.textContent).toBe('that');
    expect(p.querySelector('code.md-inline-code')!.textContent).toBe('npm test');

    expect(root.querySelector('.md-code-wrap .md-code-lang')!.textContent).toBe('ts');
    expect(root.querySelector('.md-code-wrap pre.md-code > code')!.textContent).toBe('const a = 1;');

    const ol = root.querySelector('ol.md-list') as HTMLOListElement;
    expect(ol.start).toBe(1);
    expect(Array.from(ol.querySelectorAll('li')).map((li) => li.textContent)).toEqual(['one', 'two', 'x']);
  });

  it('a growing answer keeps the elements of its earlier blocks and draws what a fresh render draws', () => {
    const paras = Array.from({ length: 70 }, (_, i) => `Paragraph **${i}**.`).join('\n\n');
    const { container, rerender } = render(<MarkdownBlocks text={paras + '\n\n- a'} />);
    const before = Array.from(container.querySelectorAll('.md-block'));
    rerender(<MarkdownBlocks text={paras + '\n\n- a\n- b\n\n```sh\nls'} />);
    const after = Array.from(container.querySelectorAll('.md-block'));
    // The list that grew keeps its element too, so its entrance is not replayed.
    expect(after.slice(0, 71).every((el, i) => el === before[i])).toBe(true);
    expect(after[70].textContent).toBe('ab');
    expect(after).toHaveLength(72);
    expect(container.innerHTML).toBe(draw(paras + '\n\n- a\n- b\n\n```sh\nls').innerHTML);
  });

  it('a code block without a tag has no language strip', () => {
    const root = draw('```\nplain\n```');
    expect(root.querySelector('.md-code-lang')).toBeNull();
    expect(root.querySelector('code')!.textContent).toBe('plain');
  });

  // Answers come from a model and may carry anything: it must all stay text.
  it.each([
    ['<script>alert(1)</script>'],
    ['<img src=x onerror="alert(1)">'],
    ['[click](javascript:alert(1)) <a href="javascript:alert(1)">x</a>'],
    ['&lt;b&gt;bold&lt;/b&gt; &amp; &#x3C;i&#x3E;'],
    ['```html\n<iframe src="javascript:alert(1)"></iframe>\n```'],
    ['- <svg onload=alert(1)>\n  <style>body{display:none}</style>'],
    ['# <h1 onclick=x>t</h1> `<b>`'],
  ])('renders %j as text only', (text) => {
    const root = draw(text);
    const allowed = new Set(['div', 'p', 'h1', 'strong', 'em', 'code', 'pre', 'ul', 'ol', 'li']);
    expect(tags(root).filter((t) => !allowed.has(t))).toEqual([]);
    for (const el of Array.from(root.querySelectorAll('*'))) {
      for (const attr of Array.from(el.attributes)) expect(attr.name).toBe('class');
    }
    // Entities and markup arrive literally, never decoded.
    const visible = root.textContent!;
    for (const fragment of ['<', 'alert(1)'].filter((f) => text.includes(f))) expect(visible).toContain(fragment);
    if (text.includes('&lt;')) expect(visible).toContain('&lt;b&gt;');
  });
});
