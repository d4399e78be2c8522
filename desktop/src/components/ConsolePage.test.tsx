import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, screen } from '@testing-library/react';
import { ConsolePage } from './ConsolePage';
import { fakeApp, renderWithStore, session, settleCalls } from './app.fixture';
import { sessionNum } from '../lib/cockpit';
import type { ApprovalState, ChatItem } from '../state/store';
import type { TraceEvent } from '@tidewright/shared/types';

const gate = vi.hoisted(() => ({ gateActive: false }));
// Trace rows drawn: each draws its summary once.
const drawn = vi.hoisted(() => ({ summaries: 0 }));
vi.mock('../lib/console', async (importOriginal) => {
  const real = await importOriginal<typeof import('../lib/console')>();
  return {
    ...real,
    evSummary: (kind: string, data: unknown) => {
      drawn.summaries += 1;
      return real.evSummary(kind, data);
    },
  };
});
vi.mock('../lib/model-gate', () => ({ useModelGate: () => ({ ...gate, demoActive: false, demoChosen: false, activeModel: null }) }));

afterEach(() => {
  cleanup();
  gate.gateActive = false;
  vi.useRealTimers();
});

let n = 0;
/** Fresh session ids per test: display numbers live for the whole page. */
const ids = (k: number) => Array.from({ length: k }, () => `cs${++n}`);
const ap = (id: string, sid: string, over: Partial<ApprovalState> = {}): ApprovalState => ({
  call_id: id,
  tool: 'run_command',
  args_preview: '{"command":"ls"}',
  reason: '',
  session_id: sid,
  ts: 0,
  risk: 'elevated',
  ...over,
});
const meta = (over = {}) => ({
  startedAt: null,
  costUsd: 0,
  durationMs: 0,
  turns: 0,
  tokens: { input_tokens: 0, output_tokens: 0 },
  queued: false,
  ...over,
});

const input = () => screen.getByLabelText('命令') as HTMLInputElement;
function type(text: string) {
  fireEvent.change(input(), { target: { value: text } });
  fireEvent.keyDown(input(), { key: 'Enter' });
}
const badges = () => [...document.querySelectorAll('.con-badge')].map((b) => b.textContent!.trim());
const errorLine = () => document.querySelector('.cmd-error')?.textContent ?? '';

describe('ConsolePage command bar', () => {
  it('refuses run while the model gate is active, and otherwise starts it without leaving the console', () => {
    const app = fakeApp();
    app.render(<ConsolePage />);
    gate.gateActive = true;
    type('run「修复构建」');
    expect(errorLine()).toBe('尚未配置模型——请到设置 → 用量与模型配置，或先用演示模式体验');
    expect(app.spies.runTask).not.toHaveBeenCalled();
    gate.gateActive = false;
    type('run 修复构建');
    expect(errorLine()).toBe('');
    expect(app.spies.runTask).toHaveBeenCalledWith('修复构建', { navigate: false });
    expect(app.spies.setView).not.toHaveBeenCalled();
    expect(input().value).toBe('');
  });

  it('attaches, pauses and opens skills, and names numbers that do not exist', () => {
    const [a] = ids(1);
    const app = fakeApp({ sessions: [session(a)] });
    app.render(<ConsolePage />);
    const num = sessionNum(a);
    type(`attach #${num}`);
    expect(app.spies.selectSession).toHaveBeenCalledWith(a);
    type(`pause ${num}`);
    expect(app.spies.interruptSession).toHaveBeenCalledWith(a);
    type('/ 技能');
    expect(app.spies.setView).toHaveBeenCalledWith('skills');
    type('attach #999999');
    expect(errorLine()).toBe('没有编号 999999 的任务');
    type('approve');
    expect(errorLine()).toBe('无法识别：approve（支持 run / attach / approve / pause / kill / / 技能）');
  });

  it('approves the first pending request of a session once, and says when it has none', () => {
    const [a, b] = ids(2);
    const app = fakeApp({ sessions: [session(a), session(b)], approvals: [ap('x', b), ap('y', a), ap('z', a)] });
    app.render(<ConsolePage />);
    type(`approve #${sessionNum(a)}`);
    expect(app.spies.respondApproval.mock.calls).toEqual([['y', 'once']]);
    type(`approve #${sessionNum(b) + 1000}`);
    expect(errorLine()).toBe(`#${sessionNum(b) + 1000} 没有待审批请求`);
  });

  it('walks the history with the arrow keys', () => {
    fakeApp().render(<ConsolePage />);
    for (const c of ['kill 1', 'pause 2', 'attach 3']) type(c);
    const key = (k: string) => {
      fireEvent.keyDown(input(), { key: k });
      return input().value;
    };
    expect([key('ArrowUp'), key('ArrowUp'), key('ArrowUp'), key('ArrowUp')]).toEqual(['attach 3', 'pause 2', 'kill 1', 'kill 1']);
    expect([key('ArrowDown'), key('ArrowDown'), key('ArrowDown')]).toEqual(['pause 2', 'attach 3', '']);
    fireEvent.change(input(), { target: { value: 'typed' } });
    expect([key('ArrowDown'), key('ArrowUp')]).toEqual(['', 'attach 3']);
  });

  it('ignores Enter and the arrows while an input method is composing', () => {
    const app = fakeApp();
    app.render(<ConsolePage />);
    type('kill 1');
    fireEvent.change(input(), { target: { value: 'run 写' } });
    fireEvent.keyDown(input(), { key: 'Enter', isComposing: true });
    fireEvent.keyDown(input(), { key: 'Enter', keyCode: 229 });
    fireEvent.keyDown(input(), { key: 'ArrowUp', isComposing: true });
    fireEvent.keyDown(input(), { key: 'ArrowDown', keyCode: 229 });
    expect(app.spies.runTask).not.toHaveBeenCalled();
    expect(input().value).toBe('run 写');
  });

  it('says connected only while the connection is open', () => {
    const app = fakeApp({ connection: 'open', health: { kernel_version: '1', providers: [], memory: { count: 0 }, workspace: 'C:\\work\\tide\\' } });
    app.render(<ConsolePage />);
    const right = () => document.querySelector('.cmd-right')!.textContent;
    expect(right()).toBe(' kernel connected · tide');
    app.set({ connection: 'reconnecting' });
    expect(right()).toBe(' kernel offline · tide');
  });
});

describe('ConsolePage kill', () => {
  it('moves a killed session from running to the queue once the interrupt succeeds', async () => {
    const [a, b] = ids(2);
    const app = fakeApp({ sessions: [session(a, 'Alpha'), session(b, 'Beta')], runningBySession: { [a]: true, [b]: true } });
    app.render(<ConsolePage />);
    expect(badges()).toEqual(['运行中 2', '待审批 0', '队列 0']);
    await act(async () => type(`kill #${sessionNum(a)}`));
    expect(app.spies.interruptSession).toHaveBeenCalledWith(a);
    expect(badges()).toEqual(['运行中 1', '待审批 0', '队列 1']);
    expect(document.querySelector('.con-queue-item')!.textContent).toBe(`#${sessionNum(a)} Alpha 已终止`);
  });

  it('keeps a session running and shows the failure when the interrupt fails', async () => {
    const [a] = ids(1);
    const app = fakeApp({ sessions: [session(a, 'Alpha')], runningBySession: { [a]: true } });
    app.spies.interruptSession.mockResolvedValue({ ok: false, error: 'session not found' });
    app.render(<ConsolePage />);
    await act(async () => fireEvent.click(screen.getByText('kill')));
    expect(errorLine()).toBe('session not found');
    expect(badges()).toEqual(['运行中 1', '待审批 0', '队列 0']);
    expect(screen.getByText('队列为空。')).toBeTruthy();
  });

  it.each([
    ['clears', { 'session/interrupt': { interrupted: true } }, false],
    ['keeps', {}, true],
  ] as const)('a kill of a queued session %s its queued mark in the store as the interrupt succeeds or fails', async (_w, answers, queued) => {
    const [a] = ids(1);
    const { store } = await renderWithStore(<ConsolePage />, { 'session/list': { sessions: [session(a, 'Alpha')] }, ...answers });
    // A prompt on its way: the turn has not started.
    act(() =>
      store.update((s) => ({
        ...s,
        runningBySession: { ...s.runningBySession, [a]: true },
        sessionMeta: { ...s.sessionMeta, [a]: meta({ queued: true }) },
      })),
    );
    await act(async () => type(`kill #${sessionNum(a)}`));
    await settleCalls();
    expect(store.getData().sessionMeta[a].queued).toBe(queued);
  });
});

describe('ConsolePage sections', () => {
  it('draws a running row with its tool, progress, clock and cost, ticking while it runs', () => {
    vi.useFakeTimers({ toFake: ['Date', 'setInterval', 'clearInterval'] });
    vi.setSystemTime(new Date(2026, 2, 3, 12, 0, 0));
    const [a] = ids(1);
    const items: ChatItem[] = [
      { id: '1', ts: 0, kind: 'plan', plan: { key: 'k', turnId: 't', steps: [{ text: 'a', done: true }, { text: 'b', done: false }], collapsed: false } },
      { id: '2', ts: 0, kind: 'tool', card: { call_id: 'c', tool: 'grep', args_preview: '{"pattern":"TODO"}', status: 'running', result_preview: '', duration_ms: null, expanded: false } },
    ];
    fakeApp({
      sessions: [session(a, '')],
      runningBySession: { [a]: true },
      itemsBySession: { [a]: items },
      sessionMeta: { [a]: meta({ startedAt: Date.now() - 98_000, costUsd: 0.31 }) },
    }).render(<ConsolePage />);
    const row = document.querySelector('.con-row')!;
    expect(row.querySelector('.con-row-title')!.textContent).toBe('未命名任务');
    expect(row.querySelector('.con-row-tool')!.textContent).toBe('grep(TODO)');
    expect((row.querySelector('.con-row-progress i') as HTMLElement).style.getPropertyValue('--p')).toBe('0.5');
    expect(row.querySelector('.con-row-elapsed')!.textContent).toBe('01:38');
    expect(row.querySelector('.con-row-cost')!.textContent).toBe('¥0.31');
    act(() => vi.advanceTimersByTime(1000));
    expect(row.querySelector('.con-row-elapsed')!.textContent).toBe('01:39');
  });

  it('lists pending approvals with their session, request and warning, and answers them', () => {
    const [a] = ids(1);
    const app = fakeApp({
      sessions: [session(a, '')],
      approvals: [ap('x', a, { reason: 'deletes files in the build folder' }), ap('y', 'gone', { risk: 'dangerous' })],
    });
    app.render(<ConsolePage />);
    const cards = [...document.querySelectorAll('.con-approval')];
    expect(cards[0].querySelector('.con-approval-head')!.textContent).toBe(`#${sessionNum(a)} · `);
    expect(cards[1].querySelector('.con-approval-head')!.textContent).toContain('任务');
    expect(cards[0].querySelector('.con-approval-req')!.textContent).toBe('请求执行 {"command":"ls"}');
    expect(cards[0].querySelector('.con-approval-warn')!.textContent).toBe('! 修改型操作 · deletes files in the bui');
    expect(cards[1].querySelector('.con-approval-warn')!.textContent).toBe('! 不可逆操作');
    fireEvent.click(cards[0].querySelector('.btn-primary')!);
    fireEvent.click(cards[1].querySelector('.btn-ghost')!);
    expect(app.spies.respondApproval.mock.calls).toEqual([
      ['x', 'once'],
      ['y', 'deny'],
    ]);
  });

  it('shows queued sessions with their preview or "等待执行…"', () => {
    const [a, b, c] = ids(3);
    fakeApp({
      sessions: [session(a, 'A'), session(b, 'B'), session(c, 'C')],
      runningBySession: { [c]: true },
      sessionMeta: { [a]: meta({ queued: true }), [b]: meta({ queued: true }), [c]: meta({ queued: true }) },
      itemsBySession: { [a]: [{ id: 'u', ts: 0, kind: 'user', text: '  fix\nthe build ' }] },
    }).render(<ConsolePage />);
    expect([...document.querySelectorAll('.con-queue-item')].map((e) => e.textContent)).toEqual([
      `#${sessionNum(a)} A fix the build`,
      `#${sessionNum(b)} B 等待执行…`,
    ]);
  });

  it('loads every trace on opening and again when the number of sessions changes', () => {
    const [a, b, c] = ids(3);
    const app = fakeApp({ sessions: [session(a), session(b)] });
    app.render(<ConsolePage />);
    expect(app.spies.loadTraces.mock.calls).toEqual([[a], [b]]);
    app.set({ sessions: [session(b), session(a)] });
    expect(app.spies.loadTraces).toHaveBeenCalledTimes(2);
    app.set({ sessions: [session(c), session(b), session(a)] });
    expect(app.spies.loadTraces).toHaveBeenCalledTimes(5);
  });
});

describe('ConsolePage today and runs', () => {
  const at = (h: number, day = 3) => new Date(2026, 2, day, h, 0, 0).toISOString();

  it('counts today’s turn ends, falling back to this run’s totals', () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2026, 2, 3, 15, 0, 0));
    const [a] = ids(1);
    const app = fakeApp({
      sessions: [session(a)],
      sessionMeta: { [a]: meta({ turns: 4, costUsd: 1.5 }) },
      tracesBySession: { [a]: [{ ts: at(9, 2), kind: 'turn_end', data: { cost_usd: 9 } }] },
    });
    app.render(<ConsolePage />);
    const today = () => document.querySelector('.con-today')!.textContent;
    expect(today()).toBe('今日 4 runs · ¥1.50');
    app.set({ tracesBySession: { [a]: [{ ts: at(9), kind: 'turn_end', data: { cost_usd: 0.25 } }] } });
    expect(today()).toBe('今日 1 runs · ¥0.25');
  });

  it('shows the timeline on the runs tab, newest first, and leaves out sessions without events', () => {
    const [a, b] = ids(2);
    const traces: TraceEvent[] = [
      { ts: at(9), kind: 'turn_start', data: {} },
      { ts: at(10), kind: 'status', data: { text: 'thinking' } },
      { ts: 'garbage', kind: 'turn_end', data: { usage: { input_tokens: 1200, output_tokens: 340 }, cost_usd: 0.0123 } },
    ];
    const app = fakeApp({ sessions: [session(a, ''), session(b, 'B')], tracesBySession: { [a]: traces } });
    app.render(<ConsolePage />);
    app.spies.loadTraces.mockClear();
    fireEvent.click(screen.getByRole('tab', { name: '运行记录' }));
    expect(screen.getByRole('tab', { name: '运行记录' }).getAttribute('aria-selected')).toBe('true');
    expect(document.querySelector('.con-badges')).toBeNull();
    expect(app.spies.loadTraces.mock.calls).toEqual([[a], [b]]);
    const groups = document.querySelectorAll('.runs-group');
    expect(groups).toHaveLength(1);
    expect(groups[0].querySelector('.runs-group-title')!.textContent).toBe('未命名任务');
    expect(groups[0].querySelector('.runs-group-count')!.textContent).toBe('3 条');
    const items = [...groups[0].querySelectorAll('.runs-item')];
    expect(items.map((i) => [i.querySelector('.runs-kind')!.className, i.querySelector('.runs-kind')!.textContent, i.querySelector('.runs-ev')!.textContent])).toEqual([
      ['runs-kind runs-kind-turn_end', '回合结束', 'usage 1200+340 · cost 0.0123'],
      ['runs-kind runs-kind-status', 'status', 'thinking'],
      ['runs-kind runs-kind-turn_start', '回合开始', ''],
    ]);
    expect(items[2].querySelector('.runs-ts')!.textContent).toBe('09:00:00');
    fireEvent.click(groups[0].querySelector('.runs-group-head')!);
    expect(app.spies.selectSession).toHaveBeenCalledWith(a);
  });

  it('redraws a timeline group only when its own trace changes, not with streamed frames', () => {
    const [a, b] = ids(2);
    const ev = (i: number): TraceEvent => ({ ts: at(9), kind: 'status', data: { text: `e${i}` } });
    const traceA = [ev(1), ev(2)];
    const traceB = [ev(3), ev(4), ev(5)];
    const app = fakeApp({ sessions: [session(a), session(b)], tracesBySession: { [a]: traceA, [b]: traceB } });
    app.render(<ConsolePage />);
    fireEvent.click(screen.getByRole('tab', { name: '运行记录' }));
    drawn.summaries = 0;
    for (let i = 0; i < 5; i++) {
      app.set({ itemsBySession: { [a]: [{ id: 'x', ts: 0, kind: 'assistant', text: 'x'.repeat(i), streaming: true }] }, runningBySession: { [a]: true } });
    }
    expect(drawn.summaries).toBe(0);
    app.set({ tracesBySession: { [a]: [...traceA, ev(6)], [b]: traceB } });
    expect(drawn.summaries).toBe(3);
    expect(document.querySelectorAll('.runs-item')).toHaveLength(6);
  });

  it('explains an empty timeline', () => {
    fakeApp({ sessions: [session(ids(1)[0])] }).render(<ConsolePage />);
    fireEvent.click(screen.getByRole('tab', { name: '运行记录' }));
    expect(screen.getByText('还没有运行轨迹。发起一次任务后，这里会按会话展示完整时间线。')).toBeTruthy();
  });
});
