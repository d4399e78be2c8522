import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ReactElement } from 'react';
import { AppContext, type AppState, type ApprovalState, type ChatItem, type ToolCardData } from '../state/store';

// Count how often each answer is drawn: one call per assistant row render.
const drawn = new Map<string, number>();
vi.mock('./MarkdownBlocks', () => ({
  MarkdownBlocks: ({ text }: { text: string }) => {
    drawn.set(text, (drawn.get(text) ?? 0) + 1);
    return <p className="md-paragraph">{text}</p>;
  },
}));
vi.mock('../lib/voice', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../lib/voice')>()),
  speak: vi.fn(),
}));

import { ChatView, GATE_TOAST } from './ChatView';
import { speak } from '../lib/voice';

const REAL_MODEL = { model: { provider: 'openai', id: 'gpt-4.1' } };
let seq = 0;
const user = (text: string, ts = 0): ChatItem => ({ id: `u${++seq}`, ts, kind: 'user', text });
const answer = (text: string, streaming = false, id = `a${++seq}`): ChatItem => ({ id, ts: 0, kind: 'assistant', text, streaming });
const tool = (card: Partial<ToolCardData>, id = `t${++seq}`): ChatItem => ({
  id,
  ts: 0,
  kind: 'tool',
  card: { call_id: id, tool: 'shell', args_preview: '{}', status: 'running', result_preview: '', duration_ms: null, expanded: false, ...card },
});
const plan = (done: boolean[]): ChatItem => ({
  id: `p${++seq}`,
  ts: 0,
  kind: 'plan',
  plan: { key: 'k', turnId: 't', collapsed: false, steps: done.map((d, i) => ({ text: `step ${i}`, done: d })) },
});
const approval = (call_id: string, over: Partial<ApprovalState> = {}): ApprovalState => ({
  call_id,
  tool: 'run_command',
  args_preview: 'rm -rf build',
  reason: '',
  session_id: 's1',
  ts: 0,
  risk: 'dangerous',
  ...over,
});

function makeState(over: Partial<AppState> = {}): AppState {
  return {
    activeSessionId: 's1',
    sessions: [{ session_id: 's1', title: '修复构建', created_at: '', message_count: 0 }],
    items: [],
    running: false,
    sessionMeta: {},
    approvals: [],
    groups: [],
    health: null,
    config: REAL_MODEL,
    send: vi.fn(async () => {}),
    interrupt: vi.fn(async () => {}),
    interruptSession: vi.fn(async () => {}),
    respondApproval: vi.fn(async () => {}),
    setView: vi.fn(),
    toggleToolCard: vi.fn(),
    togglePlan: vi.fn(),
    togglePlanStep: vi.fn(),
    loadGroups: vi.fn(async () => {}),
    ...over,
  } as unknown as AppState;
}

function mount(state: AppState) {
  const wrap = (s: AppState): ReactElement => (
    <AppContext.Provider value={s}>
      <ChatView />
    </AppContext.Provider>
  );
  const r = render(wrap(state));
  return { ...r, update: (s: AppState) => r.rerender(wrap(s)) };
}

const input = () => screen.getByRole('textbox') as HTMLInputElement;
function type(text: string) {
  fireEvent.change(input(), { target: { value: text } });
}
function enter(init: Partial<KeyboardEventInit> & { isComposing?: boolean; keyCode?: number } = {}) {
  fireEvent.keyDown(input(), { key: 'Enter', ...init });
}

beforeEach(() => {
  drawn.clear();
  vi.mocked(speak).mockClear();
  Element.prototype.scrollTo = vi.fn();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('task row', () => {
  it('without an active session shows the empty header and keeps typed text', () => {
    const s = makeState({ activeSessionId: null, sessions: [] });
    const { container } = mount(s);
    expect(container.querySelector('.task-title')!.textContent).toBe('未命名任务');
    expect(container.querySelector('.task-attached')!.textContent).toBe('detached · 未开始');
    expect(container.querySelector('.task-head-right')!.textContent).toContain('00:00 · ¥0.00');
    type('整理日志');
    enter();
    expect(input().value).toBe('整理日志');
    expect(s.send).not.toHaveBeenCalled();
  });

  it.each([
    [[false, false, false], '第 1 / 3 步'],
    [[true, false, false], '第 2 / 3 步'],
    [[true, true, true], '第 3 / 3 步'],
    [[], '第 0 / 0 步'],
  ])('plan %j reads %s', (steps, text) => {
    const { container } = mount(makeState({ items: [plan(steps)] }));
    expect(container.querySelector('.task-attached')!.textContent).toBe(`detached · ${text}`);
  });

  it('shows the title, the group badge, the running clock and the cost; detach and pause act', () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date(2026, 0, 1, 12, 0, 0));
    const s = makeState({
      running: true,
      sessionMeta: { s1: { startedAt: Date.now() - 5000, costUsd: 0.125, durationMs: 0, turns: 0, tokens: { input_tokens: 0, output_tokens: 0 }, queued: false } },
      groups: [{ id: 'g', name: '评审组', session_ids: ['x', 's1'], created_at: '' }],
    });
    const { container } = mount(s);
    expect(container.querySelector('.task-title')!.textContent).toBe('修复构建');
    const badge = container.querySelector('.task-group-badge')!;
    expect([badge.textContent, badge.getAttribute('title')]).toEqual(['◈ 评审组', '所属圆桌小组：评审组']);
    expect(container.querySelector('.task-attached')!.textContent).toMatch(/^attached/);
    const right = () => container.querySelector('.task-head-right')!.textContent;
    expect(right()).toContain('00:05 · ¥0.13');
    act(() => void vi.advanceTimersByTime(2000));
    expect(right()).toContain('00:07');
    fireEvent.click(screen.getByText('detach'));
    expect(s.setView).toHaveBeenCalledWith('console');
    fireEvent.click(screen.getByText('pause'));
    expect(s.interruptSession).toHaveBeenCalledWith('s1');
    expect(s.loadGroups).toHaveBeenCalledTimes(1);
  });

  it('a stopped session shows its accumulated duration', () => {
    const s = makeState({
      sessionMeta: { s1: { startedAt: 1, costUsd: 0.31, durationMs: 98000, turns: 1, tokens: { input_tokens: 0, output_tokens: 0 }, queued: false } },
    });
    const { container } = mount(s);
    expect(container.querySelector('.task-head-right')!.textContent).toContain('01:38 · ¥0.31');
  });
});

// These draw transcripts of 121 to 345 rows several times over: about two
// seconds of CPU on a quiet machine, all of it synchronous (no timers, no
// waits), so a longer time-out only makes room for a busy machine; nothing
// in them can race.
describe('paging', { timeout: 15_000 }, () => {
  const many = (n: number) => Array.from({ length: n }, (_, i) => user(`m${i}`));

  it('121 entries hide one', () => {
    const { container } = mount(makeState({ items: many(121) }));
    expect(screen.getByRole('button', { name: /加载更早/ }).textContent).toBe('加载更早的 1 条（共 1 条未显示）');
    expect(container.querySelectorAll('.chat-row')).toHaveLength(120);
  });

  it('300 entries load in steps of 120; another session, and the first one again, start at 120', () => {
    const items = many(300);
    const { container, update } = mount(makeState({ items }));
    const more = () => screen.queryByRole('button', { name: /加载更早/ });
    expect(more()!.textContent).toBe('加载更早的 120 条（共 180 条未显示）');
    fireEvent.click(more()!);
    expect(more()!.textContent).toBe('加载更早的 60 条（共 60 条未显示）');
    fireEvent.click(more()!);
    expect(more()).toBeNull();
    expect(container.querySelectorAll('.chat-row')).toHaveLength(300);
    update(makeState({ activeSessionId: 's2', items: many(300) }));
    expect(more()!.textContent).toBe('加载更早的 120 条（共 180 条未显示）');
    update(makeState({ items }));
    expect(more()!.textContent).toBe('加载更早的 120 条（共 180 条未显示）');
  });

  it('rows keep their elements and order as the transcript grows past a run and pages back', () => {
    const items = many(121);
    const { container, update } = mount(makeState({ items }));
    const row = (text: string) =>
      [...container.querySelectorAll('.chat-row')].find((el) => el.querySelector('.user-instr-text')!.textContent === text);
    const texts = () => [...container.querySelectorAll('.user-instr-text')].map((el) => el.textContent);
    const kept = [row('m60'), row('m120')];
    const grown = [...items, ...many(45).map((it, i) => ({ ...it, text: `n${i}` }))];
    update(makeState({ items: grown }));
    expect(texts()).toEqual(grown.slice(46).map((it) => (it as { text: string }).text));
    expect([row('m60'), row('m120')]).toEqual(kept);
    fireEvent.click(screen.getByRole('button', { name: /加载更早/ }));
    expect(texts()).toEqual(grown.map((it) => (it as { text: string }).text));
    expect([row('m60'), row('m120')]).toEqual(kept);
  });

  it('an empty transcript shows the hint', () => {
    mount(makeState());
    expect(screen.getByText('从下方输入第一条指令开始。')).toBeTruthy();
  });
});

describe('sending and keys', () => {
  it('Enter sends the trimmed text and empties the input', () => {
    const s = makeState();
    mount(s);
    type('  fix the build  ');
    enter();
    expect(s.send).toHaveBeenCalledWith('fix the build');
    expect(input().value).toBe('');
  });

  it('a prompt that failed for good comes back into the empty input', async () => {
    const s = makeState();
    s.send = vi.fn(async () => false);
    mount(s);
    type('lost prompt');
    enter();
    expect(input().value).toBe('');
    await act(async () => {});
    expect(input().value).toBe('lost prompt');
  });

  it('marks a prompt queued behind the running turn, or waiting to be sent after re-pairing', () => {
    const s = makeState({
      items: [
        { id: 'u1', ts: 0, kind: 'user', text: 'next one', pending: 'queued' },
        { id: 'u2', ts: 0, kind: 'user', text: 'held one', pending: 'waiting' },
        { id: 'u3', ts: 0, kind: 'user', text: 'sent one', pending: 'sent' },
      ],
    });
    mount(s);
    const marks = [...document.querySelectorAll('.user-instr')].map((el) => [
      el.classList.contains('is-pending'),
      el.querySelector('.user-instr-pending')?.textContent ?? '',
    ]);
    expect(marks).toEqual([
      [true, '排队中，当前回答结束后开始'],
      [true, '等待重新配对后发送'],
      [false, ''],
    ]);
  });

  it.each([
    ['Shift+Enter', { shiftKey: true }],
    ['Enter while composing', { isComposing: true }],
    ['Enter with the IME key code', { keyCode: 229 }],
  ])('%s does not send', (_label, init) => {
    const s = makeState();
    mount(s);
    type('你好');
    enter(init);
    expect(s.send).not.toHaveBeenCalled();
    expect(input().value).toBe('你好');
  });

  it('blank input does nothing', () => {
    const s = makeState();
    mount(s);
    type('   ');
    enter();
    expect(s.send).not.toHaveBeenCalled();
  });

  it('while the model gate is active Enter keeps the text and shows the toast', () => {
    const s = makeState({ config: null });
    mount(s);
    type('do it');
    enter();
    expect(s.send).not.toHaveBeenCalled();
    expect(input().value).toBe('do it');
    expect(screen.getByRole('status').textContent).toBe(GATE_TOAST);
  });

  it('the placeholder follows the session state', () => {
    const { update } = mount(makeState());
    expect(input().placeholder).toBe('追加指令，回车发送…');
    update(makeState({ running: true }));
    expect(input().placeholder).toBe('追加指令…');
    update(makeState({ running: true, approvals: [approval('c1')] }));
    expect(input().placeholder).toBe('追加指令，或 approve 批准当前请求…');
  });
});

describe('inline approvals', () => {
  it('a paused session shows its approvals and the paused row even with an empty transcript', () => {
    const s = makeState({ running: true, approvals: [approval('c1'), approval('other', { session_id: 's2' })] });
    const { container } = mount(s);
    expect(container.querySelector('.task-attached')!.textContent).toMatch(/^paused/);
    expect(container.querySelectorAll('.approval-inline')).toHaveLength(1);
    expect(container.querySelector('.approval-inline-req')!.textContent).toBe('请求执行 rm -rf build · 需人工批准');
    expect(container.querySelector('.paused-row')!.textContent).toBe('‖ 已暂停，等待你的批准 · 进程保留中');
  });

  it.each([
    ['dangerous', '', '! 不可逆操作 · 请确认参数'],
    ['elevated', '', '! 修改型操作 · 请核对参数'],
    ['normal', 'needs a look', '! needs a look'],
    ['normal', '', '! 需人工批准'],
  ] as const)('risk %s with reason %j warns %s', (risk, reason, text) => {
    const { container } = mount(makeState({ approvals: [approval('c1', { risk, reason })] }));
    expect(container.querySelector('.approval-inline-warn')!.textContent).toBe(text);
  });

  it('"approve" answers the first pending request in queue order', () => {
    const s = makeState({ approvals: [approval('first'), approval('second')] });
    mount(s);
    type(' approve ');
    enter();
    expect(s.respondApproval).toHaveBeenCalledWith('first', 'once');
    expect(s.send).not.toHaveBeenCalled();
    expect(input().value).toBe('');
  });

  it('"approve" with no pending request is sent as an instruction', () => {
    const s = makeState();
    mount(s);
    type('approve');
    enter();
    expect(s.send).toHaveBeenCalledWith('approve');
  });

  it('"approve" is answered even while the model gate is active', () => {
    const s = makeState({ config: null, approvals: [approval('c1')] });
    mount(s);
    type('approve');
    enter();
    expect(s.respondApproval).toHaveBeenCalledWith('c1', 'once');
  });

  it('deny and approve answer at once', () => {
    const s = makeState({ approvals: [approval('c1')] });
    mount(s);
    fireEvent.click(screen.getByText('拒绝'));
    expect(s.respondApproval).toHaveBeenLastCalledWith('c1', 'deny');
    fireEvent.click(screen.getByText('批准'));
    expect(s.respondApproval).toHaveBeenLastCalledWith('c1', 'once');
  });

  it('modify-then-approve sends the edit as the note; a cleared editor shows and sends the arguments', () => {
    const s = makeState({ approvals: [approval('c1')] });
    const { container } = mount(s);
    fireEvent.click(screen.getByText('修改后批准'));
    const edit = container.querySelector('.approval-inline-input') as HTMLInputElement;
    expect(document.activeElement).toBe(edit);
    expect(edit.value).toBe('rm -rf build');
    fireEvent.change(edit, { target: { value: '' } });
    expect(edit.value).toBe('rm -rf build');
    fireEvent.click(screen.getByText('确认批准'));
    expect(s.respondApproval).toHaveBeenLastCalledWith('c1', 'once', 'rm -rf build');
    fireEvent.change(edit, { target: { value: 'rm -rf build/tmp' } });
    fireEvent.keyDown(edit, { key: 'Enter', isComposing: true });
    expect(s.respondApproval).toHaveBeenCalledTimes(1);
    fireEvent.keyDown(edit, { key: 'Enter' });
    expect(s.respondApproval).toHaveBeenLastCalledWith('c1', 'once', 'rm -rf build/tmp');
  });
});

describe('transcript entries', () => {
  it('a user instruction is plain text with its meta line', () => {
    const ts = new Date(2026, 0, 1, 17, 20, 11).getTime();
    const { container } = mount(makeState({ items: [user('**not bold**', ts)], health: { workspace: '/home/me/proj' } as never }));
    expect(container.querySelector('.user-instr-text')!.textContent).toBe('**not bold**');
    expect(container.querySelector('.user-instr-meta')!.textContent).toBe('17:20:11 · 手动输入 · 工作区 proj');
  });

  it("another writer's prompt says so in its meta line", () => {
    const ts = new Date(2026, 0, 1, 17, 20, 11).getTime();
    const { container } = mount(makeState({ items: [{ id: 'o1', ts, kind: 'user', text: 'queued elsewhere', from: 'other' }] }));
    expect(container.querySelector('.user-instr')!.classList.contains('is-other')).toBe(true);
    expect(container.querySelector('.user-instr-meta')!.textContent).toBe('17:20:11 · 其他端发送 · 工作区');
  });

  it('a tool line shows only the parts it has', () => {
    const { container } = mount(
      makeState({
        items: [
          tool({ tool: 'shell', args_preview: '{"command":"ls"}' }),
          tool({ tool: 'grep', args_preview: '{"a":1}', status: 'ok', result_preview: '\n3 matches\nmore', duration_ms: 12500 }),
        ],
      }),
    );
    const [running, done] = Array.from(container.querySelectorAll('.tool-line'));
    expect(running.querySelector('.tool-line-head')!.textContent).toBe('shell(ls)');
    expect(running.querySelector('.tool-spinner')).toBeTruthy();
    expect(running.querySelector('.tool-line-sep')).toBeNull();
    expect(done.querySelector('.tool-line-head')!.textContent).toBe('grep·3 matches·13s');
    expect(done.querySelector('.tool-line-arg')).toBeNull();
    expect(done.querySelector('.tool-check-path')).toBeTruthy();
    expect(Array.from(done.querySelectorAll('.tool-label')).map((e) => e.textContent)).toEqual(['参数', '结果']);
  });

  it('a write tool shows its file preview while folded; the head toggles the card', () => {
    const s = makeState({
      items: [tool({ call_id: 'w1', tool: 'write_file', args_preview: '{"path":"src/a.ts"}', status: 'ok', result_preview: 'line 1\n\nline 2' })],
    });
    const { container } = mount(s);
    const line = container.querySelector('.tool-line')!;
    expect(line.getAttribute('data-expanded')).toBe('false');
    expect(within(line as HTMLElement).getByText('a.ts')).toBeTruthy();
    expect(Array.from(line.querySelectorAll('.file-preview-line')).map((e) => e.textContent)).toEqual(['+ line 1', '+ line 2']);
    fireEvent.click(line.querySelector('.tool-line-head')!);
    expect(s.toggleToolCard).toHaveBeenCalledWith('w1');
  });

  it('badges, status pills, errors and a streaming caret', () => {
    const items: ChatItem[] = [
      { id: 'b', ts: 0, kind: 'badge', badge: { key: 'k', memId: 7, type: 'fact', summary: 'likes tea' } },
      { id: 's', ts: 0, kind: 'skill', skill: { key: 'k2', skillId: 'x', skillName: 'git-helper', turnId: 'turn-1' } },
      { id: 'st', ts: 0, kind: 'status', text: 'thinking…' },
      { id: 'e', ts: 0, kind: 'error', message: 'boom' },
      answer('partial', true),
    ];
    const { container } = mount(makeState({ items }));
    const mem = container.querySelector('.mem-badge')!;
    expect([mem.getAttribute('title'), mem.textContent]).toEqual(['memory #7', ' 记忆已写入 · factlikes tea']);
    const skill = container.querySelector('.skill-badge')!;
    expect([skill.getAttribute('title'), skill.textContent]).toEqual(['技能 git-helper 已应用到回合 turn-1', '技能已应用git-helper']);
    expect(container.querySelector('.status-hint')!.textContent).toBe('thinking…');
    expect(container.querySelector('.error-item')!.textContent).toBe('boom');
    expect(container.querySelector('.stream-caret')!.getAttribute('aria-hidden')).toBe('true');
  });

  it('every kernel text stays text in every kind of row', () => {
    const evil = '<img src=x onerror="alert(1)"><script>alert(2)</script><a href="javascript:alert(3)">x</a>&amp;';
    const items: ChatItem[] = [
      user(evil),
      { id: 'st2', ts: 0, kind: 'status', text: evil },
      { id: 'e2', ts: 0, kind: 'error', message: evil },
      { id: 'b2', ts: 0, kind: 'badge', badge: { key: 'k', memId: 1, type: evil, summary: evil } },
      { id: 's2', ts: 0, kind: 'skill', skill: { key: 'k', skillId: 'x', skillName: evil, turnId: evil } },
      tool({ tool: 'write_file' + evil, args_preview: evil, status: 'ok', result_preview: evil }),
    ];
    const { container } = mount(makeState({ items, approvals: [approval('c9', { args_preview: evil, reason: evil, risk: 'normal' })] }));
    expect(container.querySelectorAll('img, script, a, iframe')).toHaveLength(0);
    expect(container.querySelector('.user-instr-text')!.textContent).toBe(evil);
    expect(container.querySelector('.approval-inline-warn')!.textContent).toBe('! ' + evil);
  });

  it('a streamed piece redraws only the streaming row', () => {
    const fixed: ChatItem[] = [user('go'), answer('earlier answer'), tool({ tool: 'write_file', args_preview: '{"path":"x.md"}' })];
    const id = 'streaming-1';
    const { update } = mount(makeState({ items: [...fixed, answer('Hel', true, id)] }));
    update(makeState({ items: [...fixed, answer('Hello', true, id)] }));
    update(makeState({ items: [...fixed, answer('Hello wor', true, id)] }));
    expect(drawn.get('earlier answer')).toBe(1);
    expect([drawn.get('Hel'), drawn.get('Hello'), drawn.get('Hello wor')]).toEqual([1, 1, 1]);
  });
});

describe('stick to the bottom', () => {
  function metrics(el: HTMLElement, scrollTop: number, byUser = true) {
    Object.defineProperty(el, 'scrollHeight', { value: 1000, configurable: true });
    Object.defineProperty(el, 'clientHeight', { value: 400, configurable: true });
    if (byUser) fireEvent.wheel(el);
    el.scrollTop = scrollTop;
    fireEvent.scroll(el);
  }

  it('follows new text within 48 px of the bottom, not beyond', () => {
    const id = 'a-stream';
    const { container, update } = mount(makeState({ items: [answer('a', true, id)] }));
    const area = container.querySelector('.chat-scroll') as HTMLElement;
    const scrolls = vi.mocked(Element.prototype.scrollTo);
    scrolls.mockClear();

    metrics(area, 552); // 48 px from the bottom
    update(makeState({ items: [answer('ab', true, id)] }));
    expect(scrolls).not.toHaveBeenCalled();

    metrics(area, 553); // 47 px
    update(makeState({ items: [answer('abc', true, id)] }));
    expect(scrolls).toHaveBeenCalledTimes(1);
  });

  it('a scroll of its own that lands short of the bottom keeps following', () => {
    const id = 'a-grow';
    const { container, update } = mount(makeState({ items: [answer('a', true, id)] }));
    const area = container.querySelector('.chat-scroll') as HTMLElement;
    metrics(area, 600); // at the bottom
    Object.defineProperty(area, 'scrollHeight', { value: 1600, configurable: true });
    const scrolls = vi.mocked(Element.prototype.scrollTo);
    scrolls.mockClear();
    // Rows laid out for the first time grow the content: the scroll lands short.
    scrolls.mockImplementation(function (this: Element) {
      (this as HTMLElement).scrollTop = 900;
      fireEvent.scroll(this);
    });
    update(makeState({ items: [answer('ab', true, id)] }));
    update(makeState({ items: [answer('abc', true, id)] }));
    expect(scrolls).toHaveBeenCalledTimes(2);
    scrolls.mockReset();
  });

  it('a scroll the user did not make (a layout shift) does not stop following', () => {
    const id = 'a-shift';
    const { container, update } = mount(makeState({ items: [answer('a', true, id)] }));
    const area = container.querySelector('.chat-scroll') as HTMLElement;
    metrics(area, 100, false);
    const scrolls = vi.mocked(Element.prototype.scrollTo);
    scrolls.mockClear();
    update(makeState({ items: [answer('ab', true, id)] }));
    expect(scrolls).toHaveBeenCalledTimes(1);
  });

  it('a press on a row is not a scroll: a layout shift after it keeps following', () => {
    const id = 'a-press';
    const { container, update } = mount(makeState({ items: [tool({ tool: 'read_file' }), answer('a', true, id)] }));
    const area = container.querySelector('.chat-scroll') as HTMLElement;
    const head = container.querySelector('.tool-line-head') as HTMLElement;
    fireEvent.pointerDown(head);
    fireEvent.pointerUp(window);
    metrics(area, 100, false); // scroll anchoring moves the area after the click
    const scrolls = vi.mocked(Element.prototype.scrollTo);
    scrolls.mockClear();
    update(makeState({ items: [tool({ tool: 'read_file' }), answer('ab', true, id)] }));
    expect(scrolls).toHaveBeenCalledTimes(1);
  });

  it.each([
    // Keys after a click in the transcript scroll the area without an event on it.
    ['a move up that no input announced (keys after a click) stops following', 1000, 300, false],
    ['a move down by scroll anchoring, far from the bottom, keeps following', 1600, 900, true],
  ])('%s', (_name, height, top, follows) => {
    const id = 'a-keys';
    const { container, update } = mount(makeState({ items: [answer('a', true, id)] }));
    const area = container.querySelector('.chat-scroll') as HTMLElement;
    Object.defineProperty(area, 'scrollHeight', { value: 1000, configurable: true });
    Object.defineProperty(area, 'clientHeight', { value: 400, configurable: true });
    const scrolls = vi.mocked(Element.prototype.scrollTo);
    scrolls.mockImplementation(function (this: Element, opts?: ScrollToOptions | number) {
      (this as HTMLElement).scrollTop = (opts as ScrollToOptions).top!;
      fireEvent.scroll(this);
    });
    try {
      update(makeState({ items: [answer('ab', true, id)] }));
      expect(area.scrollTop).toBe(600); // the page followed to the bottom
      fireEvent.pointerDown(container.querySelector('.chat-row')!);
      fireEvent.pointerUp(window);
      Object.defineProperty(area, 'scrollHeight', { value: height, configurable: true });
      area.scrollTop = top;
      fireEvent.scroll(area);
      scrolls.mockClear();
      update(makeState({ items: [answer('abc', true, id)] }));
      expect(scrolls).toHaveBeenCalledTimes(follows ? 1 : 0);
    } finally {
      scrolls.mockReset();
    }
  });

  it('a row that grows after it was drawn is followed while following, not after the user scrolled away', () => {
    const callbacks: ResizeObserverCallback[] = [];
    const observed: Element[] = [];
    vi.stubGlobal(
      'ResizeObserver',
      class {
        constructor(cb: ResizeObserverCallback) {
          callbacks.push(cb);
        }
        observe(el: Element) {
          observed.push(el);
        }
        unobserve() {}
        disconnect() {}
      },
    );
    try {
      const { container } = mount(makeState({ items: [user('x'), tool({ tool: 'read_file' })], approvals: [approval('c1')] }));
      const area = container.querySelector('.chat-scroll') as HTMLElement;
      // Rows are watched through their run; the approval is not watched.
      expect(observed.map((el) => el.className)).toEqual(['chat-run']);
      expect([...observed[0].children].map((el) => el.className)).toEqual(['chat-row chat-row-user', 'chat-row chat-row-tool']);
      const scrolls = vi.mocked(Element.prototype.scrollTo);
      const grow = () => act(() => callbacks.forEach((cb) => cb([], {} as ResizeObserver)));

      metrics(area, 0, false);
      scrolls.mockClear();
      grow();
      expect(scrolls).toHaveBeenCalledTimes(1);

      metrics(area, 0); // the user scrolls up
      scrolls.mockClear();
      grow();
      expect(scrolls).not.toHaveBeenCalled();
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('sending sets the flag again', () => {
    const s = makeState({ items: [user('x')] });
    const { container, update } = mount(s);
    const area = container.querySelector('.chat-scroll') as HTMLElement;
    metrics(area, 0);
    const scrolls = vi.mocked(Element.prototype.scrollTo);
    scrolls.mockClear();
    type('next');
    enter();
    update(makeState({ items: [user('x'), user('next')] }));
    expect(scrolls).toHaveBeenCalledTimes(1);
  });
});

describe('reading aloud', () => {
  const tts = { ...REAL_MODEL, voice: { tts_enabled: true, rate: 1.5, input_enabled: false } };

  it('reads each finished answer once per page instance, never a streaming one', () => {
    const done = answer('第一个回答');
    const { update, unmount } = mount(makeState({ config: tts, items: [done, answer('still going', true)] }));
    expect(speak).toHaveBeenCalledTimes(1);
    expect(speak).toHaveBeenCalledWith('第一个回答', 1.5);
    update(makeState({ config: tts, items: [done, answer('still going', true)] }));
    expect(speak).toHaveBeenCalledTimes(1);
    unmount();
    mount(makeState({ config: tts, items: [done] }));
    expect(speak).toHaveBeenCalledTimes(2);
  });

  it('reads nothing when switched off or for a blank answer', () => {
    mount(makeState({ items: [answer('hello')] }));
    cleanup();
    mount(makeState({ config: tts, items: [answer('   ')] }));
    expect(speak).not.toHaveBeenCalled();
  });
});
