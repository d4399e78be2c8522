import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, screen } from '@testing-library/react';
import { CommandPalette } from './CommandPalette';
import { fakeApp } from './app.fixture';
import type { AppState } from '../state/store';

const SESSIONS = [
  { session_id: 's1', title: 'alpha task', created_at: '', message_count: 2 },
  { session_id: 's2', title: 'beta task', created_at: '', message_count: 5 },
] as AppState['sessions'];

function open(sessions = SESSIONS) {
  const app = fakeApp({ sessions, paletteOpen: true });
  app.render(<CommandPalette />);
  const input = screen.getByPlaceholderText('搜索会话、记忆或动作…') as HTMLInputElement;
  return { app, input };
}

const rows = () => Array.from(document.querySelectorAll('.palette-item'));
const selectedLabel = () => document.querySelector('.palette-item.selected .palette-label')?.textContent;

afterEach(cleanup);

describe('CommandPalette', () => {
  it('focuses its input and lists actions and sessions with their hints', () => {
    const { input } = open();
    expect(document.activeElement).toBe(input);
    expect(rows()).toHaveLength(11);
    expect(rows()[0].textContent).toBe('动作首页Home');
    expect(rows()[10].textContent).toBe('会话beta task5 条');
    expect(selectedLabel()).toBe('首页');
  });

  it('arrow keys move the selection and stop at both ends; typing resets it to the first row', () => {
    const { input } = open();
    fireEvent.keyDown(input, { key: 'ArrowUp' });
    expect(selectedLabel()).toBe('首页');
    for (let i = 0; i < 20; i++) fireEvent.keyDown(input, { key: 'ArrowDown' });
    expect(selectedLabel()).toBe('beta task');
    fireEvent.change(input, { target: { value: 'task' } });
    expect(selectedLabel()).toBe('alpha task');
  });

  it('Enter closes the palette first, then runs the selected entry', () => {
    const { input, app } = open();
    fireEvent.change(input, { target: { value: 'beta' } });
    const down = fireEvent.keyDown(input, { key: 'Enter' });
    expect(down).toBe(false); // default prevented
    const { setPaletteOpen, selectSession } = app.spies;
    expect(setPaletteOpen).toHaveBeenCalledWith(false);
    expect(selectSession).toHaveBeenCalledWith('s2');
    expect(setPaletteOpen.mock.invocationCallOrder[0]).toBeLessThan(selectSession.mock.invocationCallOrder[0]);
  });

  it('a query that matches nothing leaves only the memory search, which Enter runs', () => {
    const { input, app } = open();
    fireEvent.change(input, { target: { value: '  nothing here ' } });
    expect(rows().map((r) => r.textContent)).toEqual(['记忆搜索记忆：“nothing here”']);
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(app.spies.setView).toHaveBeenCalledWith('memory');
    expect(app.spies.loadMemory).toHaveBeenCalledWith(undefined, 'nothing here');
  });

  it.each([
    ['isComposing', { isComposing: true }],
    ['keyCode 229', { keyCode: 229 }],
  ])('ignores Enter and arrows while an input method is composing (%s)', (_name, extra) => {
    const { input, app } = open();
    fireEvent.keyDown(input, { key: 'ArrowDown', ...extra });
    fireEvent.keyDown(input, { key: 'Enter', ...extra });
    expect(selectedLabel()).toBe('首页');
    expect(app.spies.setPaletteOpen).not.toHaveBeenCalled();
    expect(app.spies.setView).not.toHaveBeenCalled();
  });

  it('ignores Enter between compositionstart and compositionend', () => {
    const { input, app } = open();
    fireEvent.compositionStart(input);
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(app.spies.setView).not.toHaveBeenCalled();
    fireEvent.compositionEnd(input);
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(app.spies.setView).toHaveBeenCalledWith('home');
  });

  it('keeps the selection inside the list when the session list shrinks, so Enter still runs a row', () => {
    const { input, app } = open();
    for (let i = 0; i < 20; i++) fireEvent.keyDown(input, { key: 'ArrowDown' });
    app.set({ sessions: [] });
    expect(selectedLabel()).toBe('切换深浅外观');
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(app.spies.toggleTheme).toHaveBeenCalledTimes(1);
  });

  it('hovering a row selects it and clicking runs it', () => {
    const { app } = open();
    const pair = rows().find((r) => r.textContent?.includes('配对设备…'))!;
    fireEvent.mouseMove(pair);
    expect(selectedLabel()).toBe('配对设备…');
    fireEvent.click(pair);
    expect(app.spies.setPairOpen).toHaveBeenCalledWith(true);
    expect(app.spies.setPaletteOpen).toHaveBeenCalledWith(false);
  });

  it('closes on Escape and on a click outside the panel, not on a click inside', () => {
    const { input, app } = open();
    fireEvent.click(document.querySelector('.palette')!);
    expect(app.spies.setPaletteOpen).not.toHaveBeenCalled();
    fireEvent.click(document.querySelector('.palette-overlay')!);
    expect(app.spies.setPaletteOpen).toHaveBeenLastCalledWith(false);
    app.spies.setPaletteOpen.mockClear();
    fireEvent.keyDown(input, { key: 'Escape' });
    expect(app.spies.setPaletteOpen).toHaveBeenCalledWith(false);
  });

  it('scrolls the selected row into view', () => {
    const calls: Element[] = [];
    const original = Element.prototype.scrollIntoView;
    Element.prototype.scrollIntoView = function (this: Element) {
      calls.push(this);
    };
    try {
      const { input } = open();
      fireEvent.keyDown(input, { key: 'ArrowDown' });
      expect(calls.at(-1)?.textContent).toContain('控制中心');
    } finally {
      Element.prototype.scrollIntoView = original;
    }
  });
});
