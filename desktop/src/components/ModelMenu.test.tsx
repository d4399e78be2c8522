import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { pickerOptions } from '../lib/models';
import { MenuSelect } from './MenuSelect';
import { ModelMenu, type ModelMenuProps } from './ModelMenu';

afterEach(cleanup);

const OPTIONS = [
  { value: 'auto', label: '始终授权', hint: '工具自动通过' },
  { value: 'confirm', label: '权限确认' },
  { value: 'deny', label: '拒绝工具' },
];

describe('MenuSelect', () => {
  const setup = (value = 'confirm') => {
    const onChange = vi.fn();
    render(<MenuSelect value={value} options={OPTIONS} onChange={onChange} ariaLabel="工具授权" className="home-auth-menu" />);
    return { onChange, button: screen.getByRole('button', { name: /工具授权$/ }) };
  };

  it('shows the current option, opens a list box with it selected, and closes on a choice', () => {
    const { onChange, button } = setup();
    expect(button.textContent).toBe('权限确认');
    expect(button.getAttribute('aria-expanded')).toBe('false');
    fireEvent.click(button);
    const list = screen.getByRole('listbox', { name: '工具授权' });
    expect(within(list).getByRole('option', { selected: true }).textContent).toBe('权限确认');
    expect(within(list).getByText('工具自动通过').className).toBe('menu-select-item-hint');
    fireEvent.click(within(list).getByRole('option', { name: /拒绝工具/ }));
    expect(onChange).toHaveBeenCalledWith('deny');
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it('falls back to the first option for an unknown value', () => {
    const { button } = setup('nope');
    expect(button.textContent).toBe('始终授权');
  });

  it.each([
    ['confirm', 'ArrowDown', 'deny'],
    ['confirm', 'ArrowUp', 'auto'],
    ['auto', 'ArrowUp', 'auto'],
    ['deny', 'ArrowDown', 'deny'],
    ['nope', 'ArrowDown', 'auto'],
    ['nope', 'ArrowUp', 'auto'],
  ])('from %s, %s calls onChange with %s at once and stays open', (value, key, next) => {
    const { onChange, button } = setup(value);
    fireEvent.click(button);
    const ev = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
    act(() => {
      window.dispatchEvent(ev);
    });
    expect(ev.defaultPrevented).toBe(true);
    expect(onChange).toHaveBeenCalledWith(next);
    expect(screen.getByRole('listbox')).toBeTruthy();
  });

  it('closes on Escape and on a press outside, not on one inside', () => {
    const { button } = setup();
    fireEvent.click(button);
    fireEvent.mouseDown(screen.getByRole('listbox'));
    expect(screen.getByRole('listbox')).toBeTruthy();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('listbox')).toBeNull();
    fireEvent.click(button);
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole('listbox')).toBeNull();
  });
});

// The picker over a configuration the test controls; `stores` says whether
// the fake kernel keeps the written fields.
function Harness({ initial, stores, spy }: { initial: Record<string, unknown>; stores: boolean; spy: (what: string, v: unknown) => void }) {
  const [model, setModel] = useState(initial);
  const props: ModelMenuProps = {
    value: `${model.provider}:${model.id}`,
    options: pickerOptions(undefined),
    effort: String(model.reasoning_effort ?? ''),
    contextWindow: Number(model.context_window ?? 0),
    onModel: (k) => spy('model', k),
    onEffort: (e) => {
      spy('effort', e);
      if (stores) setModel((m) => ({ ...m, reasoning_effort: e }));
    },
    onContext: (t) => {
      spy('context', t);
      if (stores) setModel((m) => ({ ...m, context_window: t }));
    },
    onOpenKeys: () => spy('keys', null),
  };
  return <ModelMenu {...props} className="home-model-menu" />;
}

describe('ModelMenu', () => {
  const renderMenu = (model: Record<string, unknown>, stores = true) => {
    const spy = vi.fn();
    const view = render(<Harness initial={model} stores={stores} spy={spy} />);
    return { spy, view, button: () => screen.getByRole('button', { name: /选择模型$/ }) };
  };

  it('fills in a missing effort, then the window once the effort is stored, without opening', () => {
    const { spy } = renderMenu({ provider: 'stepfun', id: 'step-5' });
    expect(spy.mock.calls).toEqual([
      ['effort', 'medium'],
      ['context', 1048576],
    ]);
  });

  it('writes each default at most once when the kernel does not keep it', () => {
    const { spy, button } = renderMenu({ provider: 'stepfun', id: 'step-5' }, false);
    fireEvent.click(button());
    fireEvent.click(button());
    expect(spy.mock.calls).toEqual([['effort', 'medium']]);
  });

  it('writes nothing for a model without levels, and shows no segment rows', () => {
    const { spy, button } = renderMenu({ provider: 'stepfun', id: 'step-1o-turbo-vision' });
    fireEvent.click(button());
    expect(spy).not.toHaveBeenCalled();
    expect(screen.queryByText('思考强度')).toBeNull();
    expect(screen.queryByText('上下文窗口')).toBeNull();
  });

  it('shows the effort chip, the window and effort rows of the selected model, and the subtitle of rows that have one', () => {
    const { spy, button } = renderMenu({ provider: 'stepfun', id: 'step-5-preview', reasoning_effort: 'high', context_window: 512000 });
    expect(button().querySelector('.model-effort-chip')?.textContent).toBe('高');
    fireEvent.click(button());
    const pop = screen.getByRole('listbox', { name: '选择模型' });
    const segs = pop.querySelectorAll('.model-menu-seg');
    expect([...segs[0].querySelectorAll('button')].map((b) => [b.textContent, b.classList.contains('on')])).toEqual([
      ['500K', true],
      ['1M', false],
    ]);
    expect([...segs[1].querySelectorAll('button')].map((b) => b.textContent)).toEqual(['低', '中', '高']);
    fireEvent.click(within(segs[1] as HTMLElement).getByText('低'));
    fireEvent.click(within(segs[0] as HTMLElement).getByText('1M'));
    expect(spy.mock.calls).toEqual([
      ['effort', 'low'],
      ['context', 1048576],
    ]);
    expect(screen.getByRole('listbox')).toBeTruthy();
    const selected = within(pop).getByRole('option', { selected: true });
    expect(selected.querySelector('.model-menu-item-spec')?.textContent).toBe('1024K 上下文 · 64K 输出 · 支持图片');
    expect(within(pop).getByRole('option', { name: /Step-3.7 Flash/ }).querySelector('.model-menu-item-spec')).toBeNull();
  });

  it('filters by label and key, keeps the query across reopening, and picks with a click', () => {
    const { spy, button } = renderMenu({ provider: 'openai', id: 'gpt-4.1' });
    fireEvent.click(button());
    fireEvent.change(screen.getByRole('textbox', { name: '搜索模型' }), { target: { value: '  QWEN3:8 ' } });
    expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual(['Ollama Qwen3 8B（本地）']);
    fireEvent.keyDown(window, { key: 'Escape' });
    fireEvent.click(button());
    expect((screen.getByRole('textbox', { name: '搜索模型' }) as HTMLInputElement).value).toBe('  QWEN3:8 ');
    fireEvent.click(screen.getByRole('option'));
    expect(spy).toHaveBeenCalledWith('model', 'ollama:qwen3:8b');
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it('shows the first option for an unknown model and marks none; the key row closes and opens keys', () => {
    const { spy, button } = renderMenu({ provider: 'nobody', id: 'none' });
    expect(button().textContent).toBe('小米 MiMo v2.6 Pro');
    expect(button().getAttribute('title')).toBe('选择模型');
    fireEvent.click(button());
    expect(screen.queryByRole('option', { selected: true })).toBeNull();
    fireEvent.click(screen.getByText('API Key'));
    expect(spy).toHaveBeenCalledWith('keys', null);
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  // The page scrolls inside `clip` (top 40); at scroll 0 the picker's button
  // stands `base` px from the window's top.
  it.each([
    ['plenty of room: the full height, nothing scrolls', 600, 0, 480, 0],
    ['scrolled down: scrolls back to the top for room', 320, 120, 262, 0],
    ['scrolled far down: scrolls back only as far as needed', 900, 700, 480, 362],
    ['no room even unscrolled: the least height', 100, 0, 160, 0],
  ])('popup height with %s', (_name, base, scrolled, height, scrollAfter) => {
    const clip = document.createElement('div');
    clip.style.overflowY = 'auto';
    document.body.append(clip);
    clip.scrollTop = scrolled;
    clip.getBoundingClientRect = () => ({ top: 40 }) as DOMRect;
    render(<Harness initial={{ provider: 'openai', id: 'o3' }} stores spy={() => {}} />, { container: clip });
    const button = screen.getByRole('button', { name: /选择模型$/ });
    button.getBoundingClientRect = () => ({ top: base - clip.scrollTop }) as DOMRect;
    fireEvent.click(button);
    expect((document.querySelector('.model-menu-pop') as HTMLElement).style.maxHeight).toBe(`${height}px`);
    expect(clip.scrollTop).toBe(scrollAfter);
    clip.remove();
  });
});
