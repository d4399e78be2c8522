// The window never goes blank: kernel settings in shapes the protocol does not
// allow are shaped where they enter the store, and a fault that escapes every
// page still leaves a window that can be closed and reloaded.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { lightTheme } from '@tidewright/shared/theme';
import { AppProvider } from '../state/store';
import { FakeClient, makeStore } from '../state/store-fixtures';
import { FrameBoundary } from './FrameBoundary';
import { Shell } from './Shell';
import { settleCalls } from './app.fixture';

const shell = vi.hoisted(() => ({ inShell: false }));
const win = vi.hoisted(() => ({ minimize: vi.fn(async () => {}), toggleMaximize: vi.fn(async () => {}), close: vi.fn(async () => {}) }));

vi.mock('../shell', async (original) => ({ ...(await original<object>()), loadWindow: vi.fn(async () => win) }));
vi.mock('../shell/in-shell', () => ({ isInShell: () => shell.inShell }));

const root = document.documentElement;
/** Values that JSON can carry and that throw when a page turns them into text. */
const HOSTILE = { toString: 1 };

beforeEach(() => {
  root.removeAttribute('style');
  shell.inShell = false;
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

async function renderApp(config: Record<string, unknown>) {
  const client = new FakeClient({ answers: { 'config/get': { config }, 'config/set': { config } } });
  const { store } = makeStore({ client });
  render(
    <FrameBoundary onReload={vi.fn()}>
      <AppProvider store={store}>
        <Shell />
      </AppProvider>
    </FrameBoundary>,
  );
  await settleCalls();
  return store;
}

describe('settings in shapes the protocol does not allow', () => {
  it.each<[string, Record<string, unknown>]>([
    ['chat width', { chat_width: HOSTILE }],
    ['contrast', { contrast: HOSTILE }],
    ['every field of the extras', { mode: HOSTILE, accent: HOSTILE, bg: [1], fg: null, code_font: HOSTILE, code_size: HOSTILE, chat_width: HOSTILE, contrast: HOSTILE }],
  ])('a hostile %s in the appearance extras leaves the frame drawn, with the theme’s own values', async (_name, extras) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const store = await renderApp({ appearance_extra: extras });
    expect(store.getData().config).not.toBeNull();
    expect(document.querySelector('.app-shell')).not.toBeNull();
    expect(screen.queryByText('窗口无法显示')).toBeNull();
    expect(root.style.getPropertyValue('--tdw-chat-width')).toBe('');
    expect(root.style.getPropertyValue('--tdw-color-border')).toBe(lightTheme.color.border);
    // A save answered with the same configuration goes through the same shaping.
    await act(() => store.actions.saveConfig({ appearance_extra: extras }));
    expect(document.querySelector('.app-shell')).not.toBeNull();
    expect(errors).not.toHaveBeenCalled();
  });

  it('a well-formed chat width still applies', async () => {
    await renderApp({ appearance_extra: { chat_width: 'wide', contrast: 'strong' } });
    expect(root.style.getPropertyValue('--tdw-chat-width')).toBe('980px');
  });
});

describe('a fault outside every page', () => {
  function Broken(): never {
    throw new TypeError('Cannot convert object to primitive value');
  }

  it.each([
    ['inside the shell', true, ['最小化', '最大化', '关闭', '重新加载']],
    ['in a browser', false, ['重新加载']],
  ])('%s leaves a window with its title bar and a reload', (_name, inShell, buttons) => {
    shell.inShell = inShell;
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const onReload = vi.fn();
    render(
      <FrameBoundary onReload={onReload}>
        <Broken />
      </FrameBoundary>,
    );
    expect(screen.getByRole('alert').textContent).toContain('窗口无法显示');
    expect(document.querySelector('.titlebar[data-tw-drag-region]')).not.toBeNull();
    expect(screen.getAllByRole('button').map((b) => b.getAttribute('aria-label') ?? b.textContent)).toEqual(buttons);
    fireEvent.click(screen.getByRole('button', { name: '重新加载' }));
    expect(onReload).toHaveBeenCalledTimes(1);
  });

  it('关闭 closes the window through the shell', async () => {
    shell.inShell = true;
    vi.spyOn(console, 'error').mockImplementation(() => {});
    render(
      <FrameBoundary>
        <Broken />
      </FrameBoundary>,
    );
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '关闭' })));
    expect(win.close).toHaveBeenCalledTimes(1);
  });
});
