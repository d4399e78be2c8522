import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import type { KernelConfig } from '@tidewright/shared/types';
import { fakeApp, session, type FakeApp } from '../../app.fixture';
import { EMPTY_RUN_META, type AppState } from '../../../state/store';
import { NOT_LOADED_FLASH, SettingsProvider } from '../shared';
import { UsagePanel } from './UsagePanel';

const system = vi.hoisted(() => ({ downloadText: vi.fn() }));
vi.mock('../../../lib/system', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../../lib/system')>()),
  downloadText: system.downloadText,
}));

let app: FakeApp;
const flash = vi.fn();

beforeEach(() => {
  flash.mockReset();
  system.downloadText.mockReset();
});
afterEach(cleanup);

const STORED = {
  model: { provider: 'deepseek', id: 'deepseek-chat' },
  permissions: { approval_mode: 'confirm', always_allow: ['read_file'] },
  providers: {
    deepseek: { api_key: 'sk-old-deepseek' },
    openai: { api_key: 'sk-openai-kept', model: 'gpt-4.1' },
    anthropic: { base_url: 'https://claude.example/v1', model: 'claude-x', api_key: 'sk-ant-kept' },
  },
} as unknown as KernelConfig;

function renderPanel(initial: Partial<AppState> = {}) {
  app = fakeApp({ config: STORED, ...initial });
  return app.render(
    <SettingsProvider flash={flash}>
      <UsagePanel flash={flash} />
    </SettingsProvider>,
  );
}

const lastPatch = () => app.spies.saveConfigResult.mock.calls.at(-1)?.[0] as Record<string, any>;
const card = (label: string) => screen.getByText(label, { selector: '.provider-name' }).closest('.provider-card') as HTMLElement;

describe('UsagePanel: the active model and its key', () => {
  it('saving the active provider’s key keeps every other provider’s key and the entries under other ids', async () => {
    renderPanel();
    const key = screen.getByLabelText('API Key', { selector: 'input' });
    expect(key).toHaveProperty('value', 'sk-old-deepseek');
    fireEvent.change(key, { target: { value: 'sk-new-deepseek-1234' } });
    fireEvent.click(screen.getByRole('button', { name: '保存' }));
    await waitFor(() => expect(flash).toHaveBeenCalledWith('API Key 已保存'));
    const providers = lastPatch().providers;
    expect(Object.keys(lastPatch())).toEqual(['providers']);
    expect(providers.deepseek.api_key).toBe('sk-new-deepseek-1234');
    expect(providers.openai).toEqual({ base_url: 'https://api.openai.com/v1', model: 'gpt-4.1', api_key: 'sk-openai-kept' });
    expect(providers.anthropic).toEqual(STORED.providers!.anthropic);
  });

  it('an active provider outside the built-in list shows its stored key and saves under its own id', async () => {
    renderPanel({ config: { ...STORED, model: { provider: 'anthropic', id: 'claude-x' } } });
    expect(screen.getByText(/（当前 anthropic）/)).toBeTruthy();
    const key = screen.getByLabelText('API Key', { selector: 'input' });
    expect(key).toHaveProperty('value', 'sk-ant-kept');
    fireEvent.change(key, { target: { value: 'sk-ant-new' } });
    fireEvent.click(screen.getByRole('button', { name: '保存' }));
    await waitFor(() => expect(lastPatch().providers.anthropic).toEqual({ base_url: 'https://claude.example/v1', model: 'claude-x', api_key: 'sk-ant-new' }));
  });

  it('without an active model the key row is shut: it names no provider and saves nothing', () => {
    renderPanel({ config: { providers: {} } as KernelConfig });
    expect(screen.getByText(/（当前 —）/)).toBeTruthy();
    expect(screen.getByLabelText('API Key', { selector: 'input' })).toHaveProperty('disabled', true);
    expect(screen.getByRole('button', { name: '保存' })).toHaveProperty('disabled', true);
  });

  it('a failed save flashes the failure, not the success text', async () => {
    renderPanel();
    app.spies.saveConfigResult.mockResolvedValueOnce({ ok: false, error: 'disk full' });
    fireEvent.click(screen.getByRole('button', { name: '保存' }));
    await waitFor(() => expect(flash).toHaveBeenCalledWith('保存失败：disk full'));
    expect(flash).not.toHaveBeenCalledWith('API Key 已保存');
  });

  it('choosing a model whose id holds a colon saves just its provider and id, and the control then shows it', async () => {
    renderPanel();
    fireEvent.click(screen.getByRole('button', { name: /当前模型$/ }));
    fireEvent.click(screen.getByRole('option', { name: /Ollama Qwen3 8B/ }));
    await waitFor(() => expect(flash).toHaveBeenCalledWith('模型已切换'));
    expect(lastPatch()).toEqual({ model: { provider: 'ollama', id: 'qwen3:8b' } });
    expect(screen.getByRole('button', { name: /当前模型$/ }).textContent).toContain('Ollama Qwen3 8B（本地）');
    // The key row now follows the new provider, which has no draft until typed into.
    expect(screen.getByText(/（当前 ollama）/)).toBeTruthy();
  });

  it('without a loaded configuration nothing is saved', async () => {
    renderPanel({ config: null });
    fireEvent.click(screen.getByRole('button', { name: /当前模型$/ }));
    fireEvent.click(screen.getByRole('option', { name: 'DeepSeek V3' }));
    await waitFor(() => expect(flash).toHaveBeenCalledWith(NOT_LOADED_FLASH));
    expect(screen.getByRole('button', { name: '保存全部 Provider' })).toHaveProperty('disabled', true);
    expect(screen.getByRole('button', { name: '保存预算' })).toHaveProperty('disabled', true);
    expect(app.spies.saveConfigResult).not.toHaveBeenCalled();
  });
});

describe('UsagePanel: provider cards', () => {
  it('a typed key shows as configured and masked before it is saved; the eye shows it in the clear', () => {
    renderPanel();
    const xiaomi = card('小米 MiMo');
    expect(within(xiaomi).getByText('xiaomi', { exact: false }).textContent).toBe('xiaomi ');
    const key = within(xiaomi).getByLabelText('小米 MiMo api_key');
    fireEvent.change(key, { target: { value: 'sk-0123456789abcd' } });
    expect(within(xiaomi).getByText(/xiaomi/).textContent).toBe('xiaomi · 已配置');
    expect(within(xiaomi).getByText('api_key（•••••••••••••abcd）')).toBeTruthy();
    expect(key).toHaveProperty('type', 'password');
    fireEvent.click(within(xiaomi).getByRole('button', { name: '显示/隐藏' }));
    expect(key).toHaveProperty('type', 'text');
    expect(within(xiaomi).getByRole('button', { name: '显示/隐藏' }).textContent).toBe('◉');
  });

  it('保存并设为活动模型 saves every draft and makes the card’s model the active one', async () => {
    renderPanel();
    const kimi = card('Kimi / Moonshot');
    fireEvent.change(within(kimi).getByRole('textbox', { name: 'model' }), { target: { value: 'kimi-k2' } });
    fireEvent.change(within(kimi).getByLabelText('Kimi / Moonshot api_key'), { target: { value: 'sk-kimi' } });
    fireEvent.click(within(kimi).getByRole('button', { name: '保存并设为活动模型' }));
    await waitFor(() => expect(flash).toHaveBeenCalledWith('Kimi / Moonshot 已保存并设为活动模型'));
    expect(lastPatch().model).toEqual({ provider: 'moonshot-kimi', id: 'kimi-k2' });
    expect(lastPatch().providers['moonshot-kimi']).toEqual({ base_url: 'https://api.moonshot.cn/v1', model: 'kimi-k2', api_key: 'sk-kimi' });
    expect(lastPatch().providers.anthropic.api_key).toBe('sk-ant-kept');
  });

  it('a card without a model is not made the active one', () => {
    renderPanel();
    const custom = card('自定义（OpenAI 兼容）');
    fireEvent.change(within(custom).getByRole('textbox', { name: 'model' }), { target: { value: '  ' } });
    fireEvent.click(within(custom).getByRole('button', { name: '保存并设为活动模型' }));
    expect(flash).toHaveBeenCalledWith('请先填写 自定义（OpenAI 兼容） 的 model');
    expect(app.spies.saveConfigResult).not.toHaveBeenCalled();
  });
});

describe('UsagePanel: usage, approvals, budget and the other settings', () => {
  it('totals the usage, exports it as CSV and loads the traces of every session, again when their number changes', async () => {
    renderPanel({
      sessions: [session('a'), session('b')],
      sessionMeta: { a: { ...EMPTY_RUN_META, turns: 2, costUsd: 0.0123, tokens: { input_tokens: 1500, output_tokens: 300 } } },
      tracesBySession: { a: [{ ts: '', kind: 'tool_call_end', data: { ok: true } }, { ts: '', kind: 'tool_call_end', data: {} }] },
    });
    expect(app.spies.loadTraces.mock.calls).toEqual([['a'], ['b']]);
    const row = (label: string) => screen.getByText(label).parentElement!.querySelector('b')!.textContent;
    expect(row('回合数（turn_end 轨迹）')).toBe('2');
    expect(row('工具成功率（tool_call_end）')).toBe('50%');
    expect(row('Token 用量')).toBe('1.5k in / 300 out');
    expect(row('累计成本')).toBe('¥0.01');
    fireEvent.click(screen.getByRole('button', { name: '导出用量 CSV' }));
    expect(system.downloadText).toHaveBeenCalledWith(
      'tidewright-usage.csv',
      '回合数,工具成功率,token_in,token_out,累计成本\n2,50,1500,300,0.0123',
      'text/csv',
    );
    expect(flash).toHaveBeenCalledWith('用量已导出 CSV');
    app.set({ sessions: [session('a'), session('b'), session('c')] });
    expect(app.spies.loadTraces).toHaveBeenCalledTimes(5);
  });

  it('an approval mode saves at once and keeps the other permissions', async () => {
    renderPanel();
    fireEvent.click(screen.getByRole('radio', { name: '拒绝工具' }));
    await waitFor(() => expect(flash).toHaveBeenCalledWith('审批模式已更新'));
    expect(lastPatch()).toEqual({ permissions: { approval_mode: 'deny', always_allow: ['read_file'] } });
    expect(screen.getByRole('radio', { name: '拒绝工具' }).getAttribute('aria-checked')).toBe('true');
  });

  it('the budget saves exactly its two figures from the texts', async () => {
    renderPanel({ config: { ...STORED, budget: { max_turns: 10, max_cost_usd: 2, note: 'x' } } as KernelConfig });
    const turns = screen.getByLabelText('最大轮次（max_turns）');
    expect(turns).toHaveProperty('value', '10');
    fireEvent.change(turns, { target: { value: 'many' } });
    fireEvent.change(screen.getByLabelText('最大成本（max_cost_usd）'), { target: { value: '0.5' } });
    fireEvent.click(screen.getByRole('button', { name: '保存预算' }));
    await waitFor(() => expect(flash).toHaveBeenCalledWith('预算已保存'));
    expect(lastPatch()).toEqual({ budget: { max_turns: 25, max_cost_usd: 0.5 } });
  });

  it('the save bar sends fail-over, advisor and memory model as whole slices', async () => {
    renderPanel({ health: { kernel_version: '1', providers: [], memory: { count: 0 }, models: [{ provider: 'mock', id: 'mock-1', label: 'Mock' }] } });
    fireEvent.click(screen.getByRole('switch', { name: '备用账号容错' }));
    fireEvent.change(screen.getByRole('textbox', { name: '备选模型' }), { target: { value: 'deepseek-chat' } });
    fireEvent.change(screen.getByRole('combobox', { name: '顾问模型' }), { target: { value: 'mock:mock-1' } });
    fireEvent.change(screen.getByRole('slider', { name: '审阅间隔' }), { target: { value: '9' } });
    expect(screen.getByText('每 9 步')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '保存模型与容错设置' }));
    await waitFor(() => expect(flash).toHaveBeenCalledWith('模型与容错设置已保存'));
    expect(lastPatch()).toEqual({
      failover: { enabled: true, provider: '', model: 'deepseek-chat' },
      advisor: { enabled: false, model: 'mock:mock-1', interval: 9 },
      memory_model: '',
    });
  });
});
