import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { KernelConfig } from '@tidewright/shared/types';
import { AppProvider, DEFAULT_APPEARANCE, type AppState, type SessionRunMeta } from '../state/store';
import { FakeClient, makeStore } from '../state/store-fixtures';
import { fakeApp, settleCalls } from './app.fixture';
import { HomePage } from './HomePage';
import * as cockpit from '../lib/cockpit';

const greetingSpy = vi.hoisted(() => vi.fn());
vi.mock('../lib/cockpit', async (importOriginal) => {
  const actual = await importOriginal<typeof cockpit>();
  greetingSpy.mockImplementation(actual.greeting);
  return { ...actual, greeting: greetingSpy };
});

const REAL: KernelConfig = { model: { provider: 'openai', id: 'gpt-4.1' }, permissions: { approval_mode: 'confirm', always_allow: ['read_file'] } };
const DEMO: KernelConfig = { model: { provider: 'mock', id: 'mock-1' } };

function renderHome(initial: Partial<AppState> = {}, runTaskResult = true) {
  const app = fakeApp({ config: REAL, appearance: { ...DEFAULT_APPEARANCE, motion: false }, ...initial });
  app.spies.runTask.mockResolvedValue(runTaskResult);
  app.render(<HomePage />);
  const input = screen.getByRole('textbox', { name: '任务' }) as HTMLTextAreaElement;
  return { spies: app.spies, input, send: screen.getByRole('button', { name: '发送' }) as HTMLButtonElement };
}

beforeEach(() => {
  localStorage.clear();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete (window as unknown as Record<string, unknown>).SpeechRecognition;
});

describe('the composer', () => {
  it('does nothing for a draft of blanks, and its send button is disabled', () => {
    const { spies, input, send } = renderHome();
    fireEvent.change(input, { target: { value: '   \n ' } });
    expect(send.disabled).toBe(true);
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(spies.runTask).not.toHaveBeenCalled();
  });

  it('starts a task with the trimmed text on Enter and then invites the next one', async () => {
    const { spies, input } = renderHome();
    fireEvent.change(input, { target: { value: '  读取 notes.md 写个总结 ' } });
    await act(async () => {
      fireEvent.keyDown(input, { key: 'Enter' });
    });
    expect(spies.runTask).toHaveBeenCalledWith('读取 notes.md 写个总结', { navigate: true });
    expect(input.value).toBe('');
    expect(input.placeholder).toBe('继续说，或换个任务…');
  });

  it.each([
    ['Shift+Enter', { key: 'Enter', shiftKey: true }],
    ['Enter while an input method composes', { key: 'Enter', isComposing: true }],
    ['Enter with the composing key code', { key: 'Enter', keyCode: 229 }],
  ])('%s does not send', (_name, init) => {
    const { spies, input } = renderHome();
    fireEvent.change(input, { target: { value: '你好' } });
    fireEvent.keyDown(input, init);
    expect(spies.runTask).not.toHaveBeenCalled();
    expect(input.value).toBe('你好');
  });

  it('gives the text back when the session could not be created', async () => {
    const { spies, input, send } = renderHome({}, false);
    fireEvent.change(input, { target: { value: '整理周报' } });
    await act(async () => {
      fireEvent.click(send);
    });
    expect(spies.runTask).toHaveBeenCalledTimes(1);
    expect(input.value).toBe('整理周报');
  });

  it('while the gate is active keeps the draft, sends nothing and shows the toast for 3200 ms', () => {
    vi.useFakeTimers();
    const { spies, input } = renderHome({ config: DEMO, appearance: { ...DEFAULT_APPEARANCE, motion: true } });
    fireEvent.change(input, { target: { value: '跑一下测试' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(spies.runTask).not.toHaveBeenCalled();
    expect(input.value).toBe('跑一下测试');
    expect(screen.getByText('尚未配置模型：可在模型选择器中选择真实模型，或选「演示模式」体验').className).toBe('toast');
    // The typewriter keeps redrawing the page meanwhile.
    for (let i = 0; i < 319; i++) act(() => vi.advanceTimersByTime(10));
    expect(document.querySelector('.toast')).not.toBeNull();
    act(() => vi.advanceTimersByTime(10));
    expect(document.querySelector('.toast')).toBeNull();
  });

  it('types the suggestions into the placeholder without re-rendering the page', () => {
    vi.useFakeTimers();
    const { input } = renderHome({ appearance: { ...DEFAULT_APPEARANCE, motion: true } });
    const greetingCalls = greetingSpy.mock.calls.length;
    // One millisecond per act, so that each step's redraw arms the next timer: 240 + 2 x 42 ms.
    for (let i = 0; i < 330; i++) act(() => vi.advanceTimersByTime(1));
    expect(input.placeholder).toBe('试试：把桌面');
    // The greeting is worked out on every render of the page, and on none of the steps.
    expect(greetingSpy.mock.calls.length).toBe(greetingCalls);
  });

  it('with motion off shows the first suggestion, still', () => {
    vi.useFakeTimers();
    const { input } = renderHome();
    expect(input.placeholder).toBe('试试：把桌面上那份 Excel 的异常数据找出来');
    act(() => vi.advanceTimersByTime(5000));
    expect(input.placeholder).toBe('试试：把桌面上那份 Excel 的异常数据找出来');
  });

  it('puts chosen files as @name tags into the draft', () => {
    const { input } = renderHome();
    const file = screen.getByTestId('home-attach-input') as HTMLInputElement;
    const click = vi.spyOn(file, 'click').mockImplementation(() => {});
    fireEvent.click(screen.getByRole('button', { name: '添加附件' }));
    fireEvent.click(within(screen.getByRole('menu')).getByText('图片'));
    expect(click).toHaveBeenCalled();
    expect(file.accept).toBe('image/*');
    expect(screen.queryByRole('menu')).toBeNull();
    const choose = (...names: string[]) =>
      fireEvent.change(file, { target: { files: names.map((n) => new File(['x'], n)) } });
    choose('a.png');
    expect(input.value).toBe('@a.png');
    fireEvent.change(input, { target: { value: '看看' } });
    choose('b.png', 'c.mp3');
    expect(input.value).toBe('看看 @b.png @c.mp3');
    choose();
    expect(input.value).toBe('看看 @b.png @c.mp3');
  });

  it('shows a growing dictation once after the earlier text', () => {
    let rec: { onresult: ((e: unknown) => void) | null } | null = null;
    (window as unknown as Record<string, unknown>).SpeechRecognition = class {
      onresult = null;
      onerror = null;
      onend = null;
      start() {
        rec = this;
      }
      stop() {}
    };
    const { input } = renderHome({ config: { ...REAL, voice: { input_enabled: true } } });
    fireEvent.change(input, { target: { value: '先前' } });
    fireEvent.click(screen.getByRole('button', { name: '语音听写' }));
    const result = (text: string, isFinal: boolean) =>
      act(() => rec!.onresult!({ resultIndex: 0, results: { length: 1, 0: Object.assign([{ transcript: text }], { isFinal }) } }));
    result('打开', false);
    result('打开文件', false);
    result('打开文件夹', true);
    expect(input.value).toBe('先前 打开文件夹');
  });

  it('replaces the draft with a chip’s prompt; the last chip opens the console', () => {
    const { spies, input } = renderHome();
    fireEvent.change(input, { target: { value: 'old' } });
    fireEvent.click(screen.getByRole('button', { name: '文档总结' }));
    expect(input.value).toBe('请总结以下文档的核心内容，列出要点：');
    fireEvent.click(screen.getByTitle('更多快捷指令'));
    expect(spies.setView).toHaveBeenCalledWith('console');
  });
});

describe('a task submitted before the kernel’s configuration is known', () => {
  // The real store over a gateway whose start-up configuration answer is held
  // back: the page is open and connected, the configuration not yet known.
  async function homeAwaitingConfig() {
    let answerConfig!: (config: KernelConfig) => void;
    const client = new FakeClient({
      answers: { 'config/get': () => new Promise((resolve) => (answerConfig = (config) => resolve({ config }))) },
    });
    const { store } = makeStore({ client });
    render(
      <AppProvider store={store}>
        <HomePage />
      </AppProvider>,
    );
    await settleCalls();
    expect(document.querySelector('.home-foot .conn-open')).not.toBeNull();
    return { store, client, answer: (config: KernelConfig) => act(async () => answerConfig(config)) };
  }

  it.each([
    ['demo mode chosen', { ...DEMO, demo_mode: true }],
    ['a real model', REAL],
  ])('waits for it, then starts the task when it admits work (%s)', async (_name, config) => {
    const { store, client, answer } = await homeAwaitingConfig();
    const input = screen.getByRole('textbox', { name: '任务' }) as HTMLTextAreaElement;
    // Unknown is neither the gate's hint nor its refusal.
    expect(document.querySelector('.home-foot-nomodel')).toBeNull();
    expect(document.querySelector('.model-warn-dot')).toBeNull();
    fireEvent.change(input, { target: { value: '整理项目说明' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    fireEvent.keyDown(input, { key: 'Enter' });
    await settleCalls();
    expect(client.methods()).not.toContain('session/new');
    expect(input.value).toBe('整理项目说明');
    await answer(config);
    await settleCalls();
    expect(document.querySelector('.toast')).toBeNull();
    expect(client.methods().filter((m) => m === 'session/new')).toHaveLength(1);
    expect(client.paramsOf('session/prompt').map((p) => p.text)).toEqual(['整理项目说明']);
    expect(store.getData().view).toBe('chat');
    store.stop();
  });

  it('waits for it, then refuses the task when the gate holds, keeping the text', async () => {
    const { store, client, answer } = await homeAwaitingConfig();
    const input = screen.getByRole('textbox', { name: '任务' }) as HTMLTextAreaElement;
    fireEvent.change(input, { target: { value: '整理项目说明' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    await answer(DEMO);
    await settleCalls();
    expect(screen.getByText('尚未配置模型：可在模型选择器中选择真实模型，或选「演示模式」体验').className).toBe('toast');
    expect(document.querySelector('.home-foot-nomodel')).not.toBeNull();
    expect(input.value).toBe('整理项目说明');
    expect(client.methods()).not.toContain('session/new');
    store.stop();
  });
});

describe('the composer’s buttons', () => {
  it.each([
    ['a real model with an effort', { ...REAL, model: { provider: 'stepfun', id: 'step-5-preview', reasoning_effort: 'high', context_window: 512000 } }],
    ['demo mode', DEMO],
  ])('each is named with the text it shows (%s), so voice control finds it by its words', (_name, config) => {
    renderHome({ config: config as KernelConfig });
    const buttons = [...document.querySelectorAll<HTMLElement>('.home-input-wrap button, .home-context-bar button')];
    expect(buttons.length).toBeGreaterThanOrEqual(6);
    // The shown text, in order, within the name (blanks aside: a chip beside a label has none in the text).
    const squeezed = (text: string) => text.replace(/\s+/g, '');
    const named = (button: HTMLElement) =>
      screen.queryAllByRole('button', { name: (name, el) => el === button && squeezed(name).includes(squeezed(button.textContent ?? '')) });
    for (const button of buttons) expect(named(button), button.className).toHaveLength(1);
    expect(screen.getByRole('button', { name: '权限确认，工具授权' })).toBeTruthy();
  });
});

describe('tool authorisation and the model picker', () => {
  it('writes the chosen approval mode and keeps the other permission keys', () => {
    const { spies } = renderHome();
    const button = screen.getByRole('button', { name: /工具授权$/ });
    expect(button.textContent).toBe('权限确认');
    fireEvent.click(button);
    fireEvent.click(screen.getByRole('option', { name: /拒绝工具/ }));
    expect(spies.saveConfig).toHaveBeenCalledWith({ permissions: { approval_mode: 'deny', always_allow: ['read_file'] } });
  });

  it('marks the gate on the picker and records demo mode when the demo entry is chosen', async () => {
    const { spies } = renderHome({ config: DEMO });
    const picker = screen.getByRole('button', { name: /选择模型$/ });
    expect(picker.title).toBe('尚未配置模型——请选择真实模型，或选「演示模式」体验');
    expect(document.querySelector('.model-warn-dot')).not.toBeNull();
    expect(picker.textContent).toContain('Mock Deterministic（演示模式）');
    fireEvent.click(picker);
    await act(async () => {
      fireEvent.click(screen.getByRole('option', { name: /Mock Deterministic/ }));
    });
    expect(spies.saveConfig).toHaveBeenCalledWith({
      model: { provider: 'mock', id: 'mock-1', reasoning_effort: '', context_window: 0 },
      demo_mode: true,
    });
    expect(document.querySelector('.model-warn-dot')).toBeNull();
    expect(screen.getByRole('button', { name: /选择模型$/ }).title).toBe('选择模型');
  });

  it('choosing row 26 writes its provider and id, and the picker then shows it', async () => {
    const { spies } = renderHome();
    fireEvent.click(screen.getByRole('button', { name: /选择模型$/ }));
    await act(async () => {
      fireEvent.click(screen.getByRole('option', { name: /Ollama Qwen3 8B/ }));
    });
    expect(spies.saveConfig).toHaveBeenCalledWith({ model: { provider: 'ollama', id: 'qwen3:8b', reasoning_effort: '', context_window: 0 } });
    expect(screen.getByRole('button', { name: /选择模型$/ }).textContent).toBe('Ollama Qwen3 8B（本地）');
  });

  it('the key row opens settings without a destination', () => {
    const { spies } = renderHome();
    fireEvent.click(screen.getByRole('button', { name: /选择模型$/ }));
    fireEvent.click(screen.getByText('API Key'));
    expect(spies.setView).toHaveBeenCalledWith('settings');
  });
});

describe('the context bar', () => {
  it('keeps the local environment when the cloud is chosen and says it is not ready', () => {
    vi.useFakeTimers();
    renderHome();
    const env = screen.getByTitle('切换运行环境');
    fireEvent.click(env);
    fireEvent.click(screen.getByRole('menuitemradio', { name: /云端环境/ }));
    expect(env.textContent).toBe('本地');
    expect(screen.getByText('云端环境正在开发中').className).toBe('ctx-notice');
    act(() => vi.advanceTimersByTime(2200));
    expect(screen.queryByText('云端环境正在开发中')).toBeNull();
  });

  it('takes a folder from the hidden chooser, stores and writes its name, and restores the kernel’s workspace', () => {
    const { spies } = renderHome({ health: { kernel_version: '1', providers: [], memory: { count: 0 }, workspace: '/home/u/proj' } });
    const ws = screen.getByTitle('选择工作区文件夹');
    expect(ws.textContent).toBe('proj');
    const folder = screen.getByTestId('home-folder-input') as HTMLInputElement;
    vi.spyOn(folder, 'click').mockImplementation(() => {});
    fireEvent.click(ws);
    fireEvent.click(screen.getByRole('menuitem', { name: '选择文件夹…' }));
    const f = new File(['x'], 'a.txt');
    Object.defineProperty(f, 'webkitRelativePath', { value: 'reports/2026/a.txt' });
    fireEvent.change(folder, { target: { files: [f] } });
    expect(ws.textContent).toBe('reports');
    expect(localStorage.getItem('tidewright.workspace')).toBe('reports');
    expect(spies.saveConfig).toHaveBeenCalledWith({ workspace: 'reports' });
    fireEvent.click(ws);
    expect(screen.getByText('当前：reports')).toBeTruthy();
    fireEvent.click(screen.getByRole('menuitem', { name: '恢复默认工作区' }));
    expect(ws.textContent).toBe('proj');
    expect(localStorage.getItem('tidewright.workspace')).toBeNull();
  });

  it.each([
    ['a chosen folder', async () => ({ name: 'docs' }), 'docs', ''],
    ['a cancelled picker', async () => Promise.reject(new DOMException('aborted', 'AbortError')), 'tidewright-demo', '未选择文件夹'],
  ])('with the directory picker, %s', async (_name, picker, label, notice) => {
    vi.useFakeTimers();
    (window as unknown as Record<string, unknown>).showDirectoryPicker = picker;
    try {
      const { spies } = renderHome({ health: { kernel_version: '1', providers: [], memory: { count: 0 }, workspace: 'tidewright-demo' } });
      fireEvent.click(screen.getByTitle('选择工作区文件夹'));
      await act(async () => {
        fireEvent.click(screen.getByRole('menuitem', { name: '选择文件夹…' }));
      });
      expect(screen.getByTitle('选择工作区文件夹').textContent).toBe(label);
      expect(document.querySelector('.ctx-notice')?.textContent ?? '').toBe(notice);
      expect(spies.saveConfig).toHaveBeenCalledTimes(notice ? 0 : 1);
      act(() => vi.advanceTimersByTime(1800));
      expect(document.querySelector('.ctx-notice')).toBeNull();
    } finally {
      delete (window as unknown as Record<string, unknown>).showDirectoryPicker;
    }
  });

  it('reads the stored folder and environment, and closes its menu on Escape, not on an input method\'s', () => {
    localStorage.setItem('tidewright.workspace', 'saved');
    localStorage.setItem('tidewright.env', 'cloud');
    renderHome();
    expect(screen.getByTitle('选择工作区文件夹').textContent).toBe('saved');
    fireEvent.click(screen.getByTitle('切换运行环境'));
    expect(screen.getByTitle('切换运行环境').textContent).toBe('云端');
    fireEvent.click(screen.getByTitle('选择工作区文件夹'));
    expect(screen.getAllByRole('menu')).toHaveLength(1);
    fireEvent.keyDown(window, { key: 'Escape', isComposing: true });
    expect(screen.getAllByRole('menu')).toHaveLength(1);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('menu')).toBeNull();
  });
});

describe('next up and footer', () => {
  const meta = (input: number, output: number, costUsd: number) =>
    ({ tokens: { input_tokens: input, output_tokens: output }, costUsd }) as SessionRunMeta;

  it('lists three sessions that open on click, or invites a first task', () => {
    const sessions = ['a', 'b', 'c', 'd'].map((id) => ({ session_id: id, title: 'task ' + id, created_at: '', message_count: 0 }));
    const { spies } = renderHome({ sessions, runningBySession: { a: true } });
    const rows = document.querySelectorAll('.home-next-row');
    expect([...rows].map((r) => r.textContent)).toEqual(['task a20% · 第 1 步', 'task b未开始', 'task c未开始']);
    expect(rows[0].querySelector('.status-dot')?.className).toBe('status-dot dot-blue');
    fireEvent.click(rows[1]);
    expect(spies.selectSession).toHaveBeenCalledWith('b');
    cleanup();
    renderHome();
    expect(screen.getByText('还没有任务——上面输入一句话即可开始。')).toBeTruthy();
  });

  it.each([
    ['reconnecting', REAL, 'offline', 'tokens 1.5k · cost ¥0.51'],
    ['open', REAL, 'connected', 'tokens 1.5k · cost ¥0.51'],
    ['connecting', { ...DEMO, demo_mode: true }, 'connecting', 'tokens 1.5k · cost ¥0.51 · 演示模型'],
    ['open', DEMO, 'connected', '未配置模型 · 请在设置 → 用量与模型中配置'],
  ] as const)('with the connection %s and %j reads %s / %s, its dot drawn by the state', (connection, config, chip, totals) => {
    renderHome({ connection, config, sessionMeta: { a: meta(1000, 200, 0.0123), b: meta(300, 0, 0.5) } });
    const foot = document.querySelector('.home-foot')!;
    expect(foot.querySelector('.conn-chip')?.textContent).toBe(chip);
    // The shared dot classes: reconnecting pulses in the warning colour like connecting.
    expect(foot.querySelector('.conn-chip')?.className).toBe('conn-chip conn-' + connection);
    expect(foot.querySelector('.home-foot-right')?.textContent).toBe(totals);
  });

  it('opens the user centre from the avatar', () => {
    const { spies } = renderHome();
    fireEvent.click(screen.getByRole('button', { name: '打开用户中心' }));
    expect(spies.setView).toHaveBeenCalledWith('user');
  });
});
