import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, screen } from '@testing-library/react';
import { useEffect } from 'react';
import { Shell } from './Shell';
import { fakeApp, type FakeApp } from './app.fixture';
import type { AppState } from '../state/store';

const mounts = vi.hoisted(() => ({ home: 0, chat: 0, console: 0 }));
/** Views that fail while drawing, as a page fed a record it cannot read would. */
const faults = vi.hoisted(() => ({ console: false, approval: false, chatSession: null as string | null }));

function counted(name: 'home' | 'chat' | 'console', title: string) {
  return function Page() {
    if (name === 'console' && faults.console) throw new TypeError('label.toLowerCase is not a function');
    useEffect(() => {
      mounts[name] += 1;
    }, []);
    return <section className="page">{title}</section>;
  };
}

vi.mock('./HomePage', () => ({ HomePage: counted('home', 'home page') }));
vi.mock('./ChatView', async () => {
  const { useApp } = await import('../state/store');
  const Counted = counted('chat', 'chat page');
  return {
    // Fails for one session only, as a transcript with a record it cannot read would.
    ChatView: () => {
      if (faults.chatSession !== null && useApp().activeSessionId === faults.chatSession) throw new TypeError('item.text.split is not a function');
      return <Counted />;
    },
  };
});
vi.mock('./ConsolePage', () => ({ ConsolePage: counted('console', 'console page') }));
vi.mock('./UserCenterPage', () => ({ UserCenterPage: () => <section className="page">user page</section> }));
vi.mock('./Sidebar', () => ({ Sidebar: () => <aside className="sidebar glass" /> }));
vi.mock('./StatusBar', () => ({ StatusBar: () => <footer className="statusbar" /> }));
vi.mock('./RightRail', () => ({ RightRail: () => <aside className="right-rail" /> }));
vi.mock('./ApprovalCenter', () => ({
  ApprovalCenter: () => {
    if (faults.approval) throw new RangeError('Maximum call stack size exceeded');
    return <div>approval centre</div>;
  },
}));
vi.mock('./PairPanel', () => ({ PairPanel: () => <div>pair panel</div> }));
vi.mock('./CommandPalette', () => ({ CommandPalette: () => <div>palette</div> }));
vi.mock('./TitleBar', () => ({
  TitleBar: (p: { onToggleSidebar: () => void; onToggleRail: () => void }) => (
    <header className="titlebar">
      <button onClick={p.onToggleSidebar}>sidebar</button>
      <button onClick={p.onToggleRail}>rail</button>
    </header>
  ),
}));

let app: FakeApp;

function renderShell(initial: Partial<AppState> = {}) {
  app = fakeApp(initial);
  return app.render(<Shell />);
}

const setView = (view: AppState['view']) => act(() => app.state.setView(view));
const stage = () => document.querySelector('.page-stage')!;
const key = (init: KeyboardEventInit) => act(() => void window.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init })));

beforeEach(() => {
  mounts.home = mounts.chat = mounts.console = 0;
  faults.console = faults.approval = false;
  faults.chatSession = null;
});
afterEach(cleanup);

describe('Shell layout', () => {
  it('renders the frame in order with both side columns collapsed', () => {
    renderShell();
    const frame = document.querySelector('.app-frame')!;
    expect(Array.from(frame.children).map((c) => c.className)).toEqual([
      'ambient',
      'titlebar',
      'app-shell sidebar-collapsed rail-collapsed',
    ]);
    expect(document.querySelector('.ambient')!.getAttribute('aria-hidden')).toBe('true');
    expect(Array.from(document.querySelectorAll('.ambient > *')).map((c) => c.className)).toEqual([
      'ambient-glow ambient-glow-teal',
      'ambient-glow ambient-glow-gold',
    ]);
    const shell = document.querySelector('.app-shell')!;
    expect(Array.from(shell.children).map((c) => c.className)).toEqual(['sidebar glass', 'main-col', 'right-rail']);
    expect(document.querySelector('main.main-content > .page-stage')).not.toBeNull();
  });

  it('the title bar toggles flip each column on its own', () => {
    renderShell();
    const shell = document.querySelector('.app-shell')!;
    fireEvent.click(screen.getByText('sidebar'));
    expect(shell.className).toBe('app-shell rail-collapsed');
    fireEvent.click(screen.getByText('rail'));
    expect(shell.className).toBe('app-shell');
    fireEvent.click(screen.getByText('sidebar'));
    expect(shell.className).toBe('app-shell sidebar-collapsed');
  });

  it('mounts each overlay only while its flag is on', () => {
    renderShell({ paletteOpen: true, approvalCenterOpen: true, pairOpen: true });
    const frame = document.querySelector('.app-frame')!;
    expect(Array.from(frame.children).slice(3).map((c) => c.textContent)).toEqual(['approval centre', 'palette', 'pair panel']);
    app.set({ paletteOpen: false, approvalCenterOpen: false, pairOpen: false });
    expect(frame.children).toHaveLength(3);
  });
});

describe('Shell routing', () => {
  it.each([
    ['home', 'home page'],
    ['console', 'console page'],
    ['runs', 'console page'],
    ['chat', 'chat page'],
    ['user', 'user page'],
    ['agents', 'Agents'],
    ['schedule', '定时面板'],
    ['groups', '圆桌小组'],
    ['skills', '技能与进化'],
    ['settings', '通用'],
    ['memory', '通用'],
    ['remote', '通用'],
    ['nonsense', '通用'],
  ])('view %s shows %s', (view, text) => {
    renderShell({ view: view as AppState['view'] });
    expect(stage().querySelector('.page')).not.toBeNull();
    expect(stage().textContent).toContain(text);
  });

  it('the settings area opens on the tab a jump names, once, and on 通用 otherwise', () => {
    renderShell();
    const settingsTitle = () => stage().querySelector('.settings-page-title')?.textContent;
    // The model gate's way to the model settings.
    act(() => {
      app.state.setSettingsJump('usage');
      app.state.setView('settings');
    });
    expect(settingsTitle()).toBe('用量与模型');
    expect(app.state.settingsJump).toBeNull();
    setView('home');
    setView('memory');
    expect(settingsTitle()).toBe('通用');
  });

  it('re-creates the stage and its page once per view change, and not when the view stays', () => {
    renderShell();
    const first = stage();
    expect(mounts.home).toBe(1);
    setView('home');
    expect(stage()).toBe(first);
    expect(mounts.home).toBe(1);
    setView('chat');
    expect(mounts.chat).toBe(1);
    const second = stage();
    expect(second).not.toBe(first);
    setView('chat');
    expect(stage()).toBe(second);
    setView('console');
    setView('runs');
    expect(mounts.console).toBe(2);
    setView('home');
    expect(mounts).toEqual({ home: 2, chat: 1, console: 2 });
  });
});

describe('Shell error boundaries', () => {
  const frameParts = () => ['.titlebar', '.sidebar', '.statusbar', '.right-rail'].map((sel) => document.querySelector(sel) !== null);

  it.each<[string, Partial<AppState>, () => void]>([
    ['a page', { view: 'console' }, () => void (faults.console = true)],
    ['an overlay', { approvalCenterOpen: true }, () => void (faults.approval = true)],
  ])('%s that fails to draw shows the local card inside the frame; 返回首页 leads home', (_name, initial, fail) => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    fail();
    renderShell(initial);
    expect(screen.getByRole('alert').textContent).toContain('此视图无法显示');
    expect(frameParts()).toEqual([true, true, true, true]);
    expect(logged.mock.calls.some((call) => call.some((a) => a instanceof Error))).toBe(true);

    faults.console = faults.approval = false;
    fireEvent.click(screen.getByRole('button', { name: '返回首页' }));
    expect(app.state.view).toBe('home');
    expect(app.state.approvalCenterOpen).toBe(false);
    expect(screen.queryByRole('alert')).toBeNull();
    expect(stage().textContent).toContain('home page');
    logged.mockRestore();
  });

  it('a page that fails once leaves the next page drawn normally', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    faults.console = true;
    renderShell({ view: 'console' });
    expect(screen.getByRole('alert')).toBeTruthy();
    setView('chat');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(stage().textContent).toContain('chat page');
    vi.restoreAllMocks();
  });

  it('a chat page that failed for one session is drawn again for the next session, and fails again for the first', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    faults.chatSession = 'broken';
    renderShell({ view: 'chat', activeSessionId: 'broken' });
    expect(screen.getByRole('alert')).toBeTruthy();
    app.set({ activeSessionId: 'fine' });
    expect(screen.queryByRole('alert')).toBeNull();
    expect(stage().textContent).toContain('chat page');
    app.set({ activeSessionId: 'broken' });
    expect(screen.getByRole('alert')).toBeTruthy();
    vi.restoreAllMocks();
  });
});

describe('Shell global keys', () => {
  it('Ctrl+K in a text field opens the palette; Ctrl+N shows the home page without a session', () => {
    renderShell({ view: 'chat' });
    const input = document.createElement('input');
    document.body.append(input);
    act(() => void input.dispatchEvent(new KeyboardEvent('keydown', { key: 'k', ctrlKey: true, bubbles: true })));
    expect(app.spies.setPaletteOpen).toHaveBeenCalledWith(true);
    expect(screen.getByText('palette')).toBeTruthy();
    key({ key: 'n', metaKey: true });
    expect(app.spies.newSession).toHaveBeenCalledTimes(1);
    expect(stage().textContent).toBe('home page');
    input.remove();
  });

  it('Escape closes the palette and the approval centre together', () => {
    renderShell({ paletteOpen: true, approvalCenterOpen: true });
    key({ key: 'Escape' });
    expect(screen.queryByText('palette')).toBeNull();
    expect(screen.queryByText('approval centre')).toBeNull();
  });

  it('removes its key listener on unmount', () => {
    const { unmount } = renderShell();
    unmount();
    key({ key: 'k', ctrlKey: true });
    expect(app.spies.setPaletteOpen).not.toHaveBeenCalled();
  });
});

describe('Shell theme', () => {
  it('applies the theme to the document root and follows a toggle', () => {
    renderShell({ theme: 'dark', appearance: { fontScale: 0.9, density: 'compact', motion: false } });
    const root = document.documentElement;
    expect(root.getAttribute('data-theme')).toBe('dark');
    expect(root.getAttribute('data-density')).toBe('compact');
    expect(root.getAttribute('data-motion')).toBe('off');
    expect(root.style.getPropertyValue('--tdw-font-size2xl')).toBe('27px');
    act(() => app.state.toggleTheme());
    expect(root.getAttribute('data-theme')).toBe('light');
    expect(root.style.getPropertyValue('--tdw-color-bg-base')).toBe('#eef1ee');
  });
});
