import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, screen } from '@testing-library/react';
import type { KernelConfig } from '@tidewright/shared/types';
import { fakeApp, type FakeApp } from './app.fixture';
import { SettingsPage } from './SettingsPage';
import type { AppState } from '../state/store';
import { useSettings } from './settings/shared';

// One panel made live so that the page's flash can be driven from inside.
const panelApi = vi.hoisted(() => ({ current: null as null | { flash: (m: string) => void } }));
vi.mock('./settings/Panels3', async (importOriginal) => {
  const real = await importOriginal<typeof import('./settings/Panels3')>();
  return {
    ...real,
    AccountPanel: () => {
      panelApi.current = useSettings();
      return <p>account panel</p>;
    },
  };
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

let app: FakeApp;
function renderPage(initial: Partial<AppState> = {}) {
  app = fakeApp({ view: 'settings', config: {} as KernelConfig, ...initial });
  return app.render(<SettingsPage />);
}

const title = () => document.querySelector('.settings-page-title')?.textContent;
const navRows = () => Array.from(document.querySelectorAll('.settings-nav-row')).map((r) => r.textContent);
const activeRow = () => document.querySelector('.settings-nav-row.active')?.textContent;
const flashText = () => document.querySelector('.saved-flash')?.textContent ?? '';

describe('SettingsPage', () => {
  it('opens on 通用 with every tab; a click selects a tab; 返回应用 goes home', () => {
    renderPage();
    expect(title()).toBe('通用');
    expect(navRows()).toHaveLength(18);
    expect(Array.from(document.querySelectorAll('.settings-nav-group-title')).map((g) => g.textContent)).toEqual([
      '偏好',
      '插件',
      '管理',
      '编码',
      '归档',
    ]);
    fireEvent.click(screen.getByRole('button', { name: '工作树' }));
    expect([title(), activeRow()]).toEqual(['工作树', '工作树']);
    fireEvent.click(screen.getByRole('button', { name: '← 返回应用' }));
    expect(app.spies.setView).toHaveBeenCalledWith('home');
  });

  it('a jump pending at mount opens its tab and is cleared, so the next visit starts on 通用', () => {
    renderPage({ settingsJump: 'usage' });
    expect(title()).toBe('用量与模型');
    expect(app.spies.setSettingsJump).toHaveBeenCalledWith(null);
    expect(app.state.settingsJump).toBeNull();
    cleanup();
    renderPage();
    expect(title()).toBe('通用');
  });

  it('a jump while the page is open switches the tab; an unknown id shows no title and no panel', () => {
    renderPage();
    act(() => app.state.setSettingsJump('mcp'));
    expect([title(), activeRow(), app.state.settingsJump]).toEqual(['MCP', 'MCP', null]);
    act(() => app.state.setSettingsJump('nowhere'));
    expect(title()).toBe('');
    expect(activeRow()).toBeUndefined();
    expect(document.querySelector('.settings-column')!.children).toHaveLength(1);
  });

  it('search filters the navigation only; no match shows the search as typed', () => {
    renderPage();
    fireEvent.click(screen.getByRole('button', { name: '账户' }));
    const search = screen.getByRole('textbox', { name: '搜索设置' });
    fireEvent.change(search, { target: { value: 'MCP' } });
    expect(navRows()).toEqual(['MCP']);
    // The selected tab stays although the navigation hides it.
    expect(title()).toBe('账户');
    expect(screen.getByText('account panel')).toBeTruthy();
    fireEvent.change(search, { target: { value: 'zzz ' } });
    expect(navRows()).toEqual([]);
    expect(document.querySelector('.settings-nav')!.textContent).toBe('没有匹配「zzz 」的设置项。');
    fireEvent.change(search, { target: { value: '  ' } });
    expect(navRows()).toHaveLength(18);
  });

  it('without a loaded configuration the panel is told so', () => {
    renderPage({ config: null });
    expect(screen.getByText('尚未载入内核配置：这里显示的是默认值，载入后才能保存。')).toBeTruthy();
    app.set({ config: {} as KernelConfig });
    expect(screen.queryByText(/尚未载入内核配置/)).toBeNull();
  });

  it('a flash shows for 1.8 s, and a second one gets its own full 1.8 s', () => {
    vi.useFakeTimers();
    renderPage({ settingsJump: 'account' });
    const flash = (m: string) => act(() => panelApi.current!.flash(m));
    flash('资料已保存');
    expect(flashText()).toBe('资料已保存');
    act(() => vi.advanceTimersByTime(1799));
    expect(flashText()).toBe('资料已保存');
    act(() => vi.advanceTimersByTime(1));
    expect(flashText()).toBe('');

    flash('头像已更新');
    act(() => vi.advanceTimersByTime(1500));
    flash('数据已导出');
    act(() => vi.advanceTimersByTime(1500));
    expect(flashText()).toBe('数据已导出');
    act(() => vi.advanceTimersByTime(299));
    expect(flashText()).toBe('数据已导出');
    act(() => vi.advanceTimersByTime(1));
    expect(flashText()).toBe('');
  });
});
