import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { TitleBar, type TitleBarProps } from './TitleBar';
import { fakeApp, type FakeApp } from './app.fixture';

const shell = vi.hoisted(() => {
  const state = {
    inShell: false,
    maximized: false,
    resize: null as null | (() => void),
    unlisten: null as null | ReturnType<typeof import('vitest').vi.fn>,
    failAsk: false,
  };
  return state;
});

const win = vi.hoisted(() => ({
  isMaximized: null as unknown as () => Promise<boolean>,
  minimize: null as unknown as () => Promise<void>,
  toggleMaximize: null as unknown as () => Promise<void>,
  close: null as unknown as () => Promise<void>,
  onResized: null as unknown as (cb: () => void) => Promise<() => Promise<void>>,
}));

vi.mock('../shell', () => ({ loadWindow: vi.fn(async () => win) }));
vi.mock('../shell/in-shell', () => ({ isInShell: () => shell.inShell }));
vi.mock('../shell/brand', () => ({ logoMarkUrl: '/logo.png', brandAnimationUrl: '/brand.gif' }));

let app: FakeApp;
const props: TitleBarProps = {
  sidebarCollapsed: true,
  onToggleSidebar: vi.fn(),
  railCollapsed: true,
  onToggleRail: vi.fn(),
};

function renderBar(p: Partial<TitleBarProps> = {}, theme: 'light' | 'dark' = 'light') {
  app = fakeApp({ theme });
  return app.render(<TitleBar {...props} {...p} />);
}

beforeEach(() => {
  shell.inShell = false;
  shell.maximized = false;
  shell.resize = null;
  shell.failAsk = false;
  shell.unlisten = vi.fn(async () => {});
  win.isMaximized = vi.fn(async () => {
    if (shell.failAsk) throw new Error('denied');
    return shell.maximized;
  });
  win.minimize = vi.fn(async () => {});
  win.toggleMaximize = vi.fn(async () => {});
  win.close = vi.fn(async () => {
    throw new Error('Command plugin:window|close not allowed by ACL');
  });
  win.onResized = vi.fn(async (cb: () => void) => {
    shell.resize = cb;
    return shell.unlisten as unknown as () => Promise<void>;
  });
});
afterEach(cleanup);

describe('TitleBar', () => {
  it('marks exactly the header, the left group, the logo holder, the name and the spacer as drag regions', () => {
    renderBar();
    const marked = Array.from(document.querySelectorAll('[data-tw-drag-region]')).map((e) => e.className);
    expect(marked).toEqual(['titlebar', 'titlebar-left', 'titlebar-logo', 'titlebar-name', 'titlebar-spacer']);
    const img = document.querySelector('.titlebar-logo img')!;
    expect(img.getAttribute('alt')).toBe('');
    expect(img.getAttribute('draggable')).toBe('false');
    expect(document.querySelectorAll('button[data-tw-drag-region]')).toHaveLength(0);
  });

  it.each([
    [true, true, '展开侧栏', '展开活动栏', 'false'],
    [false, false, '折叠侧栏', '收起活动栏', 'true'],
  ])('with sidebar collapsed %s and rail collapsed %s the toggles read %s and %s', (sc, rc, sideLabel, railLabel, pressed) => {
    renderBar({ sidebarCollapsed: sc, railCollapsed: rc });
    const side = screen.getByRole('button', { name: sideLabel });
    expect(side.getAttribute('title')).toBe(sideLabel);
    const rail = screen.getByRole('button', { name: railLabel });
    expect(rail.getAttribute('aria-pressed')).toBe(pressed);
    expect(rail.classList.contains('active')).toBe(!rc);
    fireEvent.click(side);
    fireEvent.click(rail);
    expect(props.onToggleSidebar).toHaveBeenCalled();
    expect(props.onToggleRail).toHaveBeenCalled();
  });

  it('opens the palette and toggles the theme', () => {
    renderBar();
    const search = screen.getByRole('button', { name: '搜索 / 命令面板' });
    expect(search.getAttribute('title')).toBe('搜索 / 命令面板 (Ctrl+K)');
    fireEvent.click(search);
    expect(app.spies.setPaletteOpen).toHaveBeenCalledWith(true);
    fireEvent.click(screen.getByRole('button', { name: '切换深色/浅色' }));
    expect(app.spies.toggleTheme).toHaveBeenCalled();
  });

  it('outside the shell shows no window buttons and never asks the window', async () => {
    renderBar();
    expect(document.querySelector('.titlebar-win')).toBeNull();
    await act(async () => {});
    expect(win.isMaximized).not.toHaveBeenCalled();
    expect(win.onResized).not.toHaveBeenCalled();
  });

  it('inside the shell drives the window and follows its maximised state on resize', async () => {
    shell.inShell = true;
    renderBar();
    fireEvent.click(screen.getByRole('button', { name: '最小化' }));
    await waitFor(() => expect(win.minimize).toHaveBeenCalledTimes(1));
    expect(screen.getByRole('button', { name: '最大化' })).toBeTruthy();
    await waitFor(() => expect(shell.resize).not.toBeNull());

    shell.maximized = true;
    await act(async () => shell.resize!());
    const restore = await screen.findByRole('button', { name: '还原' });
    fireEvent.click(restore);
    await waitFor(() => expect(win.toggleMaximize).toHaveBeenCalledTimes(1));

    // A refused command is swallowed.
    fireEvent.click(screen.getByRole('button', { name: '关闭' }));
    await waitFor(() => expect(win.close).toHaveBeenCalledTimes(1));
  });

  it('keeps the last icon when asking fails', async () => {
    shell.inShell = true;
    shell.maximized = true;
    renderBar();
    await screen.findByRole('button', { name: '还原' });
    shell.failAsk = true;
    await act(async () => shell.resize!());
    expect(screen.getByRole('button', { name: '还原' })).toBeTruthy();
  });

  it('unsubscribes from resize events on unmount, also when the subscription arrives late', async () => {
    shell.inShell = true;
    const { unmount } = renderBar();
    await waitFor(() => expect(shell.resize).not.toBeNull());
    unmount();
    expect(shell.unlisten).toHaveBeenCalledTimes(1);

    let release!: () => void;
    win.isMaximized = vi.fn(() => new Promise<boolean>((r) => (release = () => r(false))));
    const late = renderBar();
    await waitFor(() => expect(win.isMaximized).toHaveBeenCalled());
    late.unmount();
    shell.unlisten!.mockClear();
    await act(async () => release());
    await waitFor(() => expect(shell.unlisten).toHaveBeenCalledTimes(1));
  });
});
