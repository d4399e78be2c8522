import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen } from '@testing-library/react';
import { StatusBar, turnFigures } from './StatusBar';
import { fakeApp } from './app.fixture';

const gate = vi.hoisted(() => ({ gateActive: false }));
vi.mock('../lib/model-gate', () => ({ useModelGate: () => ({ ...gate, demoActive: false, demoChosen: false, activeModel: null }) }));
vi.mock('./DemoBadge', () => ({ DemoBadge: () => null }));

afterEach(() => {
  cleanup();
  gate.gateActive = false;
});

const approval = (i: number) => ({ call_id: `c${i}`, tool: 't', args_preview: '', reason: '', ts: 0, risk: 'normal' as const });

describe('StatusBar', () => {
  it('shows the last turn’s figures, and dashes where one is missing', () => {
    expect(turnFigures({ usage: { input_tokens: 120, output_tokens: 35 }, costUsd: 0.1, durationMs: 850, turnId: 't' })).toEqual({
      tokens: 'tokens 120 in / 35 out',
      cost: 'cost $0.1000',
      turn: 'turn 0.85s',
    });
    expect(turnFigures({ usage: null, costUsd: null, durationMs: null, turnId: null })).toEqual({
      tokens: 'tokens —',
      cost: 'cost —',
      turn: 'turn —',
    });
  });

  it('resets its figures when the store’s statistics empty for a new prompt', () => {
    const app = fakeApp({ stats: { usage: { input_tokens: 120, output_tokens: 35 }, costUsd: 0.1, durationMs: 850, turnId: 't' } });
    app.render(<StatusBar />);
    expect(screen.getByTitle('最近一轮成本').textContent).toBe('cost $0.1000');
    app.set({ stats: { usage: null, costUsd: null, durationMs: null, turnId: null } });
    expect(screen.getByTitle('最近一轮 token 用量').textContent).toBe('tokens —');
    expect(screen.getByTitle('最近一轮耗时').textContent).toBe('turn —');
  });

  it('replaces the figures with the model hint while the gate is active', () => {
    gate.gateActive = true;
    fakeApp({ stats: { usage: { input_tokens: 1, output_tokens: 2 }, costUsd: 0.1, durationMs: 5, turnId: 't' } }).render(<StatusBar />);
    expect(screen.queryByTitle('最近一轮成本')).toBeNull();
    expect(screen.getByText('未配置模型 · 请在设置 → 用量与模型中配置')).toBeTruthy();
  });

  it.each([
    ['open', '已连接'],
    ['reconnecting', '重连中…'],
    ['connecting', '连接中…'],
    ['idle', '未连接'],
    ['closed', '未连接'],
  ])('reads the connection %s as %s', (state, text) => {
    const { container } = fakeApp({ connection: state as never }).render(<StatusBar />);
    const chip = container.querySelector('.conn-chip')!;
    expect(chip.className).toBe('conn-chip conn-' + state);
    expect(chip.textContent).toBe(text);
  });

  it('shows the approvals chip only while approvals wait, and it opens the centre', () => {
    const app = fakeApp({ approvals: [approval(1), approval(2), approval(3)] });
    const { container } = app.render(<StatusBar />);
    const chip = screen.getByTitle('打开审批中心');
    expect(chip.textContent).toBe('待审批 3');
    fireEvent.click(chip);
    expect(app.spies.setApprovalCenterOpen).toHaveBeenCalledWith(true);
    app.set({ approvals: [] });
    expect(container.querySelector('.approval-chip')).toBeNull();
  });

  it('names the gateway until the kernel’s version is known, and the gear opens the settings', () => {
    const app = fakeApp();
    app.render(<StatusBar />);
    expect(screen.getByText('kernel http://127.0.0.1:47820')).toBeTruthy();
    app.set({ health: { kernel_version: '0.9.1', providers: [], memory: { count: 0 } } });
    expect(screen.getByText('kernel 0.9.1')).toBeTruthy();
    fireEvent.click(screen.getByLabelText('打开设置'));
    expect(app.spies.setView).toHaveBeenCalledWith('settings');
  });
});
