import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from 'vitest';
import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import type { ComponentType } from 'react';
import type { KernelConfig } from '@tidewright/shared/types';
import { lightTheme, darkTheme } from '@tidewright/shared/theme';
import { fakeApp, type FakeApp } from '../../app.fixture';
import { NOT_LOADED_FLASH, SettingsProvider, type PanelProps } from '../shared';
import type { AppState } from '../../../state/store';
import { DEFAULTS } from '../../../lib/settings-schema';
import { contrastRatio } from '../../../lib/contrast';
import { AppearancePanel, BrowserPanel, GeneralPanel, PersonalizePanel, ShortcutsPanel, VoicePanel } from '../Panels1';

// The webview and the shell, as the panels reach them.
const system = vi.hoisted(() => ({
  inShell: false,
  wakeLock: true,
  notifications: true,
  granted: true,
  wakeAnswer: true,
  clipboard: 'copied' as 'copied' | 'unsupported',
  copied: true,
  pickedFile: null as null | { name: string; text: string },
}));
vi.mock('../../../lib/system', () => ({
  notificationSupported: () => system.notifications,
  ensureNotificationPermission: vi.fn(async () => system.granted),
  openNotificationSettings: vi.fn(async () => system.clipboard),
  copyText: vi.fn(async () => system.copied),
  autostartSupported: () => system.inShell,
  setAutostart: vi.fn(async () => false),
  traySupported: () => system.inShell,
  shortcutSupported: () => ({ global: system.inShell }),
  wakeLockSupported: () => system.wakeLock,
  setKeepAwake: vi.fn(async () => system.wakeAnswer),
  downloadText: vi.fn(),
  pickTextFile: vi.fn(async () => system.pickedFile),
}));
vi.mock('../../../shell/in-shell', () => ({ isInShell: () => system.inShell }));
const systemMock = await import('../../../lib/system');

let app: FakeApp;
let flash: Mock<(message: string) => void>;

function renderPanel(Panel: ComponentType<PanelProps>, config: KernelConfig | null = {}, initial: Partial<AppState> = {}) {
  app = fakeApp({ config, ...initial });
  flash = vi.fn();
  return app.render(
    <SettingsProvider flash={flash}>
      <Panel flash={flash} />
    </SettingsProvider>,
  );
}

const saved = () => app.spies.saveConfigResult.mock.calls.map((c) => c[0]);
const lastFlash = () => flash.mock.calls.at(-1)?.[0];
const click = (role: string, name: string | RegExp) => fireEvent.click(screen.getByRole(role, { name }));
const save = async (label: string) => {
  await act(async () => {
    fireEvent.click(screen.getByRole('button', { name: label }));
  });
};
const root = document.documentElement;
const prop = (name: string) => root.style.getPropertyValue(name);

beforeEach(() => {
  Object.assign(system, { inShell: false, wakeLock: true, notifications: true, granted: true, wakeAnswer: true, clipboard: 'copied', copied: true, pickedFile: null });
  vi.clearAllMocks();
  root.removeAttribute('style');
  root.setAttribute('data-theme', 'light');
});
afterEach(cleanup);

describe('GeneralPanel', () => {
  it('saves the four slices whole, keeping stored fields the panel does not show', async () => {
    renderPanel(GeneralPanel, { general: { tray: true, later: 'kept' }, ptc: false } as KernelConfig);
    click('switch', '加入提前灰度');
    click('switch', '程序化工具调用');
    click('switch', '后台任务进度通知');
    click('switch', '加速索引');
    expect(saved()).toEqual([]);
    await save('保存通用设置');
    expect(saved()).toEqual([
      {
        general: { tray: true, autostart: false, keep_awake: false, early_access: true, later: 'kept' },
        notifications: { desktop: true, background_progress: false },
        ptc: true,
        indexing: false,
      },
    ]);
    expect(lastFlash()).toBe('通用设置已保存');
  });

  it('a mode card saves at once; the answer re-reads the drafts, dropping unsaved switches', async () => {
    renderPanel(GeneralPanel, { mode: 'coding' });
    click('switch', '加速索引');
    await act(async () => click('radio', /适用于日常工作/));
    expect(saved()).toEqual([{ mode: 'daily' }]);
    expect(lastFlash()).toBe('已切换到日常生活模式');
    expect(screen.getByRole('radio', { name: /适用于日常工作/ }).className).toBe('mode-card active');
    expect(screen.getByRole('switch', { name: '加速索引' }).getAttribute('aria-checked')).toBe('true');
  });

  it('a failed save says so with the kernel’s message; nothing is saved while no configuration is loaded', async () => {
    renderPanel(GeneralPanel);
    app.spies.saveConfigResult.mockResolvedValueOnce({ ok: false, error: 'disk full' });
    await save('保存通用设置');
    expect(lastFlash()).toBe('保存失败：disk full');
    cleanup();
    renderPanel(GeneralPanel, null);
    await act(async () => click('radio', /适用于日常工作/));
    expect(saved()).toEqual([]);
    expect(lastFlash()).toBe(NOT_LOADED_FLASH);
  });

  it.each([
    ['tray outside the shell', '显示在菜单栏', {}, '当前环境不支持托盘图标（需桌面壳层）；保存后生效'],
    ['start at login outside the shell', '开机自启动', {}, '当前环境不支持自启动注册；保存后生效'],
    ['start at login in the shell, which cannot register it', '开机自启动', { inShell: true }, '系统自启动注册失败；保存后生效'],
    ['keep awake without a wake lock', '保持唤醒', { wakeLock: false }, '当前环境不支持 Wake Lock；保存后生效'],
    ['keep awake when the lock is refused', '保持唤醒', { wakeAnswer: false }, 'Wake Lock 获取失败'],
    ['keep awake when the lock is held', '保持唤醒', {}, undefined],
    ['tray in the shell', '显示在菜单栏', { inShell: true }, undefined],
  ])('switching on %s flashes what happened, and saves nothing', async (_name, label, env, text) => {
    Object.assign(system, env);
    renderPanel(GeneralPanel);
    await act(async () => click('switch', label));
    expect(lastFlash()).toBe(text);
    expect(screen.getByRole('switch', { name: label }).getAttribute('aria-checked')).toBe('true');
    expect(saved()).toEqual([]);
  });

  it('the wake lock follows the switch both ways; notifications ask only when switched on', async () => {
    renderPanel(GeneralPanel);
    await act(async () => click('switch', '保持唤醒'));
    await act(async () => click('switch', '保持唤醒'));
    expect(vi.mocked(systemMock.setKeepAwake).mock.calls).toEqual([[true], [false]]);
    system.granted = false;
    await act(async () => click('switch', '桌面通知'));
    expect(systemMock.ensureNotificationPermission).not.toHaveBeenCalled();
    await act(async () => click('switch', '桌面通知'));
    expect(lastFlash()).toBe('通知权限未授予');
  });

  it.each([
    ['copied', '命令已复制到剪贴板'],
    ['unsupported', '当前环境不支持直接打开'],
  ] as const)('the system notification settings button, answered %s, flashes %s', async (answer, text) => {
    system.clipboard = answer;
    renderPanel(GeneralPanel);
    await act(async () => click('button', '打开系统通知设置'));
    expect(lastFlash()).toBe(text);
  });
});

describe('AppearancePanel', () => {
  const colourInput = (label: string) => screen.getByRole('textbox', { name: label });

  it('edits preview on the root at once and save as one slice; correction follows the rows', async () => {
    renderPanel(AppearancePanel, { appearance_extra: { later: 1 } } as KernelConfig);
    fireEvent.change(colourInput('强调色'), { target: { value: '#a07e3e' } });
    expect(prop('--tdw-color-accent')).toBe('#a07e3e');
    fireEvent.change(colourInput('前景色'), { target: { value: '#8a8a8a' } });
    expect((colourInput('前景色') as HTMLInputElement).value).toBe('#6c6c6c');
    fireEvent.change(colourInput('背景色'), { target: { value: '#070908' } });
    expect((colourInput('前景色') as HTMLInputElement).value).toBe('#808080');
    click('radio', '强烈');
    click('radio', '宽');
    fireEvent.change(screen.getByRole('slider', { name: '代码字体大小' }), { target: { value: '16' } });
    expect([prop('--tdw-chat-width'), prop('--tdw-code-font-size')]).toEqual(['980px', '16px']);
    expect(screen.getByText('16px')).toBeTruthy();
    expect(saved()).toEqual([]);
    await save('保存并导出外观配置');
    expect(saved()).toEqual([
      {
        appearance_extra: {
          ...DEFAULTS.appearance_extra,
          later: 1,
          accent: '#a07e3e',
          fg: '#808080',
          bg: '#070908',
          contrast: 'strong',
          chat_width: 'wide',
          code_size: 16,
        },
      },
    ]);
    expect(lastFlash()).toBe('外观设置已保存');
    expect(systemMock.downloadText).not.toHaveBeenCalled();
  });

  it('the wallpaper palette shows while its switch is on; a swatch sets the accent', () => {
    renderPanel(AppearancePanel);
    expect(document.querySelector('.theme-swatch')).toBeNull();
    click('switch', '壁纸自动配色');
    expect(root.getAttribute('data-wallpaper-auto')).toBe('on');
    fireEvent.click(screen.getByRole('button', { name: '#577492' }));
    expect(document.querySelector('.theme-swatch.active')?.textContent).toBe('#577492');
    expect((colourInput('强调色') as HTMLInputElement).value).toBe('#577492');
  });

  it('the mode switches the theme to match, "system" leaves it; the density is stored at once', () => {
    renderPanel(AppearancePanel);
    click('radio', '深色');
    expect(app.state.theme).toBe('dark');
    click('radio', '跟随系统');
    click('radio', '浅色');
    expect(app.spies.toggleTheme).toHaveBeenCalledTimes(2);
    expect(app.state.theme).toBe('light');
    fireEvent.click(within(screen.getByRole('radiogroup', { name: '密度' })).getByRole('radio', { name: '紧凑' }));
    expect(app.spies.setAppearance).toHaveBeenCalledWith({ density: 'compact' });
    expect(saved()).toEqual([]);
  });

  it('leaving the panel drops the preview and shows the saved extras again', () => {
    const { unmount } = renderPanel(AppearancePanel, { appearance_extra: { chat_width: 'compact' } } as KernelConfig);
    expect(prop('--tdw-chat-width')).toBe('680px');
    click('radio', '宽');
    fireEvent.change(colourInput('强调色'), { target: { value: '#a07e3e' } });
    unmount();
    expect([prop('--tdw-chat-width'), prop('--tdw-color-accent')]).toEqual(['680px', lightTheme.color.accent]);
  });

  const exportCases: [string, KernelConfig | null, { ok: boolean; error: string }, string, number][] = [
    ['a kernel that takes the save', {}, { ok: true, error: '' }, '外观配置已导出', 1],
    ['a kernel that refuses it', {}, { ok: false, error: 'refused' }, '外观配置已导出；保存失败：refused', 1],
    ['no configuration loaded', null, { ok: true, error: '' }, '外观配置已导出；' + NOT_LOADED_FLASH, 0],
  ];
  it.each(exportCases)('export offers the file with %s and tells the save’s outcome beside it', async (_name, config, answer, text, saves) => {
    renderPanel(AppearancePanel, config);
    app.spies.saveConfigResult.mockResolvedValueOnce(answer);
    fireEvent.change(colourInput('强调色'), { target: { value: '#577492' } });
    await act(async () => click('button', '导出外观配置'));
    const extras = { ...DEFAULTS.appearance_extra, accent: '#577492' };
    expect(systemMock.downloadText).toHaveBeenCalledWith('tidewright-appearance.json', JSON.stringify({ version: 1, appearance_extra: extras }, null, 2));
    expect(saved()).toEqual(Array(saves).fill({ appearance_extra: extras }));
    expect(lastFlash()).toBe(text);
  });

  const importCases: [string, string | null, string | undefined, string[]][] = [
    ['a cancelled choice', null, undefined, []],
    ['text that is not JSON', '{', '解析失败：不是有效的外观配置', []],
    ['a file with only a version', '{"version":1}', '文件格式不符', []],
    ['extras that are not an object', '{"appearance_extra":true}', '文件格式不符', []],
    ['a good file', '{"appearance_extra":{"accent":"#a07e3e"}}', '外观配置已导入', ['#a07e3e', '#eef1ee']],
    ['a file with a value of the wrong type', '{"appearance_extra":{"accent":"#a07e3e","bg":"url(x)"}}', '外观配置已导入（已忽略无效项：bg）', ['#a07e3e', '#eef1ee']],
  ];
  it.each(importCases)('importing %s', async (_name, text, message, savedColours) => {
    system.pickedFile = text === null ? null : { name: 'a.json', text };
    renderPanel(AppearancePanel, { appearance_extra: { code_size: 15 } } as KernelConfig);
    await act(async () => click('button', '导入外观配置'));
    expect(systemMock.pickTextFile).toHaveBeenCalledWith('.json');
    expect(lastFlash()).toBe(message);
    const patches = saved() as { appearance_extra: Record<string, unknown> }[];
    expect(patches.map((p) => [p.appearance_extra.accent, p.appearance_extra.bg]).flat()).toEqual(savedColours);
    if (patches.length) expect(patches[0].appearance_extra.code_size).toBe(15);
    expect(prop('--tdw-color-accent')).toBe(savedColours[0] ?? lightTheme.color.accent);
  });

  it('stored values the panel does not accept are shown as stored, never applied, and saved back unchanged', async () => {
    const stored = { code_size: 20, code_font: 'Fira Code (x)', chat_width: 'huge', accent: 'teal' };
    renderPanel(AppearancePanel, { appearance_extra: stored } as unknown as KernelConfig);
    expect([prop('--tdw-code-font-size'), prop('--tdw-font-mono'), prop('--tdw-chat-width'), prop('--tdw-color-accent')]).toEqual([
      '',
      lightTheme.font.mono,
      '',
      lightTheme.color.accent,
    ]);
    expect(screen.getByText('20px')).toBeTruthy();
    expect((screen.getByRole('textbox', { name: '代码字体' }) as HTMLInputElement).value).toBe('Fira Code (x)');
    click('radio', '强烈');
    await save('保存并导出外观配置');
    expect(saved()).toEqual([{ appearance_extra: { ...DEFAULTS.appearance_extra, ...stored, contrast: 'strong' } }]);
  });

  it('in the dark theme a chosen ground corrects the text against the dark theme’s own text', () => {
    root.setAttribute('data-theme', 'dark');
    renderPanel(AppearancePanel, { appearance_extra: { mode: 'dark' } } as KernelConfig, { theme: 'dark' });
    fireEvent.change(colourInput('背景色'), { target: { value: '#f5f5f5' } });
    const text = (colourInput('前景色') as HTMLInputElement).value;
    expect(prop('--tdw-color-text-primary')).toBe(text);
    expect(contrastRatio('#f5f5f5', text)).toBeGreaterThanOrEqual(4.5);
  });

  it('in the dark theme the default colours leave the dark theme’s own; chosen dark colours show', () => {
    root.setAttribute('data-theme', 'dark');
    renderPanel(AppearancePanel, { appearance_extra: { mode: 'dark' } } as KernelConfig, { theme: 'dark' });
    expect(prop('--tdw-color-bg-base')).toBe(darkTheme.color.bgBase);
    fireEvent.change(colourInput('背景色'), { target: { value: '#101418' } });
    expect(prop('--tdw-color-bg-base')).toBe('#101418');
  });
});

describe('VoicePanel', () => {
  it('shows the microphone state and saves voice with the whole shortcuts slice', async () => {
    vi.stubGlobal('navigator', { ...navigator, permissions: { query: async () => ({ state: 'granted' }) } });
    renderPanel(VoicePanel, { shortcuts: { quick_window: 'Alt+Q', send: 'ctrl-enter' } } as KernelConfig);
    expect(screen.getByText('检测中…')).toBeTruthy();
    await screen.findByText('已授权');
    vi.unstubAllGlobals();
    click('switch', '语音输入');
    fireEvent.change(screen.getByRole('slider', { name: '朗读语速' }), { target: { value: '1.5' } });
    expect(screen.getByText('1.5x')).toBeTruthy();
    expect(screen.getByText('rate = 1.5（0.5 – 2.0）')).toBeTruthy();
    click('button', /^按住听写快捷键：/);
    fireEvent.keyDown(window, { key: 'F8' });
    fireEvent.click(screen.getAllByRole('button', { name: '清除' })[0]);
    await save('保存语音设置');
    expect(saved()).toEqual([
      {
        voice: { input_enabled: true, tts_enabled: false, rate: 1.5 },
        shortcuts: { quick_window: 'Alt+Q', dictation: '', ptt: 'F8', send: 'ctrl-enter', disabled: false },
      },
    ]);
    expect(lastFlash()).toBe('语音设置已保存');
  });
});

describe('ShortcutsPanel', () => {
  it('captures, resets without saving, and saves shortcuts with the follow-up mode', async () => {
    renderPanel(ShortcutsPanel, { shortcuts: { send: 'ctrl-enter', disabled: true, quick_window: '' } } as KernelConfig);
    expect(screen.getByText('当前环境无全局热键能力，快捷键仅在应用内生效（如实标注）。')).toBeTruthy();
    expect(screen.getByRole('button', { name: /^快捷呼出小窗：/ }).textContent).toBe('未设置');
    click('button', '重置全部快捷键');
    expect(saved()).toEqual([]);
    expect(screen.getByRole('switch', { name: '全部禁用' }).getAttribute('aria-checked')).toBe('false');
    click('button', /^快捷呼出小窗：/);
    fireEvent.keyDown(window, { key: 'j', ctrlKey: true, altKey: true });
    click('radio', '立即插入');
    await save('保存快捷键设置');
    expect(saved()).toEqual([
      {
        shortcuts: { quick_window: 'Ctrl+Alt+J', dictation: 'Ctrl+Shift+D', ptt: 'Ctrl+Shift+Space', send: 'ctrl-enter', disabled: false },
        followup_mode: 'steerable',
      },
    ]);
    expect(lastFlash()).toBe('快捷键设置已保存');
  });

  it('inside the shell the hint speaks of global shortcuts', () => {
    system.inShell = true;
    renderPanel(ShortcutsPanel);
    expect(screen.getByText('全局快捷键，唤起/隐藏快捷输入小窗（留空表示禁用）。', { selector: 'p' })).toBeTruthy();
  });
});

describe('PersonalizePanel', () => {
  it('saves the personalisation, memory preferences, memory model and the trimmed user name', async () => {
    renderPanel(PersonalizePanel, { user_name: 'Ann', memory_model: 'mock:mock-1' } as KernelConfig);
    fireEvent.change(screen.getByRole('textbox', { name: '用户称呼' }), { target: { value: '  阿潮  ' } });
    fireEvent.change(screen.getByRole('textbox', { name: /^自定义指令/ }), { target: { value: '先给结论' } });
    click('switch', '整合记忆');
    expect(screen.getByRole('button', { name: /记忆模型$/ }).textContent).toContain('跟随活动模型');
    await save('保存个性化设置');
    expect(saved()).toEqual([
      {
        personalize: { custom_instructions: '先给结论', about_you: '' },
        memory_prefs: { collect: true, retain: true, consolidate: false },
        memory_model: 'mock:mock-1',
        user_name: '阿潮',
      },
    ]);
    expect(lastFlash()).toBe('个性化设置已保存');
  });
});

describe('BrowserPanel', () => {
  it.each([
    ['', '20'],
    ['0', '20'],
    ['15s', '15'],
  ])('typing %j into the time-out shows %s at once', (typed, shown) => {
    renderPanel(BrowserPanel);
    const field = screen.getByRole('textbox', { name: '抓取超时' }) as HTMLInputElement;
    fireEvent.change(field, { target: { value: typed } });
    expect(field.value).toBe(shown);
  });

  it('saves the browser slice', async () => {
    renderPanel(BrowserPanel);
    click('switch', '启用网页抓取');
    fireEvent.change(screen.getByRole('textbox', { name: '抓取超时' }), { target: { value: '45' } });
    fireEvent.change(screen.getByRole('textbox', { name: 'User-Agent' }), { target: { value: 'Bot/2' } });
    await save('保存浏览器设置');
    expect(saved()).toEqual([{ browser: { tool_enabled: false, timeout_s: 45, user_agent: 'Bot/2' } }]);
    expect(lastFlash()).toBe('浏览器设置已保存');
    expect(screen.getByRole('link', { name: '发邮件反馈' }).getAttribute('href')).toMatch(/^mailto:[^?]+\?subject=Tidewright%20浏览器问题反馈$/);
  });

  it.each([
    [false, true, undefined],
    [true, true, '反馈邮箱已复制到剪贴板：'],
    [true, false, '请发邮件至 '],
  ])('in the shell (%s) the mail link stays on the page and hands over the address', async (inShell, copied, text) => {
    Object.assign(system, { inShell, copied });
    renderPanel(BrowserPanel);
    const link = screen.getByRole('link', { name: '发邮件反馈' });
    const address = /^mailto:([^?]+)/.exec(link.getAttribute('href')!)![1];
    let followed = true;
    // After React's own handler, which listens on the container.
    const seen = (e: Event) => (followed = !e.defaultPrevented);
    document.addEventListener('click', seen);
    await act(async () => {
      fireEvent.click(link);
    });
    document.removeEventListener('click', seen);
    expect(followed).toBe(!inShell);
    expect(lastFlash()).toBe(text && text + address);
  });

  it.each([
    [{ ok: true, result: {} }, '清理请求已提交（内核浏览器缓存）'],
    [{ ok: false, error: 'not paired' }, '清理失败：not paired'],
    [{ ok: false, error: '' }, '清理失败：内核未响应'],
  ])('clearing the data answered %j flashes %s', async (answer, text) => {
    renderPanel(BrowserPanel);
    app.spies.rpcCall.mockResolvedValueOnce(answer);
    await act(async () => click('button', '清除缓存与登录数据'));
    expect(app.spies.rpcCall).toHaveBeenCalledWith('browser/clear_cache', {});
    await waitFor(() => expect(lastFlash()).toBe(text));
  });
});
