import { describe, expect, it } from 'vitest';
import { EMPTY_RUN_META, type ChatItem, type SessionRunMeta } from '../state/store';
import {
  cockpitRows,
  evSummary,
  historyDown,
  historyUp,
  kindLabel,
  planCommand,
  pushHistory,
  todayFigures,
  warnLine,
  GATE_ERROR,
  type CommandEnv,
  type ParsedCommand,
} from './console';

describe('evSummary', () => {
  it.each([
    ['tool_call_start', { tool: 'read_file', args_preview: '{"path":"a.txt"}' }, 'read_file · {"path":"a.txt"}'],
    ['tool_call_end', { tool: 'read_file', args_preview: '' }, 'read_file'],
    ['tool_call_end', { tool: 'grep' }, 'grep'],
    ['assistant_message', { text: 'line one\n\n  line\ttwo' }, 'line one line two'],
    ['assistant_message', { text: 42 }, ''],
    ['memory_written', { summary: 'prefers tabs' }, 'prefers tabs'],
    ['error', { message: 'boom' }, 'boom'],
    ['plan_update', { steps: ['a', 'b', 'c'] }, '3 步'],
    ['plan_update', { steps: 'a' }, ''],
    ['turn_end', { usage: { input_tokens: 1200, output_tokens: 340 }, cost_usd: 0.0123 }, 'usage 1200+340 · cost 0.0123'],
    ['turn_end', { usage: { input_tokens: 10 } }, 'usage 10+0 · cost —'],
    ['turn_end', { cost_usd: 0.5 }, 'usage 0+0 · cost 0.5000'],
    ['status', { text: 'thinking' }, 'thinking'],
    ['skill_applied', { summary: 'applied x' }, 'applied x'],
    ['turn_start', {}, ''],
  ])('%s %j reads %j', (kind, data, want) => {
    expect(evSummary(kind, data)).toBe(want);
  });

  it('cuts each text to 60 units and treats missing data as empty', () => {
    expect(evSummary('assistant_message', { text: 'x'.repeat(80) })).toBe('x'.repeat(60));
    expect(evSummary('turn_end', undefined)).toBe('usage 0+0 · cost —');
  });
});

describe('kind labels', () => {
  it.each([
    ['turn_start', '回合开始'],
    ['turn_end', '回合结束'],
    ['tool_call_start', '工具调用'],
    ['tool_call_end', '工具结束'],
    ['approval_request', '请求审批'],
    ['assistant_message', '助手输出'],
    ['memory_written', '记忆写入'],
    ['skill_applied', '技能应用'],
    ['plan_update', '计划更新'],
    ['error', '错误'],
    ['status', 'status'],
    ['toString', 'toString'],
  ])('%s shows as %s', (kind, label) => expect(kindLabel(kind)).toBe(label));
});

describe('todayFigures', () => {
  // A fixed local clock: 15:00 on 3 March 2026.
  const now = new Date(2026, 2, 3, 15, 0, 0).getTime();
  const iso = (h: number, day = 3) => new Date(2026, 2, day, h, 0, 0).toISOString();

  it('counts today’s turn ends of listed sessions and their numeric costs', () => {
    const traces = {
      a: [
        { ts: iso(9), kind: 'turn_end', data: { cost_usd: 0.25 } },
        { ts: iso(0), kind: 'turn_end', data: {} },
        { ts: iso(23, 2), kind: 'turn_end', data: { cost_usd: 9 } },
        { ts: iso(10), kind: 'turn_start', data: {} },
        { ts: 'not a time', kind: 'turn_end', data: { cost_usd: 9 } },
      ],
      b: [{ ts: iso(14), kind: 'turn_end', data: { cost_usd: 0.5 } }],
      unlisted: [{ ts: iso(14), kind: 'turn_end', data: { cost_usd: 7 } }],
    };
    expect(todayFigures(['a', 'b'], traces, { a: { turns: 50, costUsd: 50 } }, now)).toEqual({ runs: 3, cost: 0.75 });
  });

  it('falls back to this run’s totals when no trace has a turn end of today', () => {
    const traces = { a: [{ ts: iso(9, 1), kind: 'turn_end', data: { cost_usd: 1 } }] };
    const meta = { a: { turns: 2, costUsd: 0.1 }, gone: { turns: 1, costUsd: 0.2 } };
    const got = todayFigures(['a'], traces, meta, now);
    expect(got.runs).toBe(3);
    expect(got.cost).toBeCloseTo(0.3);
  });
});

describe('warnLine', () => {
  it.each([
    ['dangerous', '', '! 不可逆操作'],
    ['elevated', 'writes a file', '! 修改型操作 · writes a file'],
    ['normal', 'x'.repeat(30), '! 需人工确认 · ' + 'x'.repeat(24)],
  ])('%s with reason %j', (risk, reason, want) => expect(warnLine({ risk, reason })).toBe(want));
});

describe('planCommand', () => {
  const nums: Record<string, number> = { s1: 1041, s2: 1042, s3: 1043 };
  const env = (over: Partial<CommandEnv> = {}): CommandEnv => ({
    sessionIds: ['s1', 's2', 's3'],
    sessionNum: (id) => nums[id],
    approvals: [
      { call_id: 'c0', session_id: 's1' },
      { call_id: 'c1', session_id: 's2' },
      { call_id: 'c2', session_id: 's2' },
    ],
    gateActive: false,
    ...over,
  });

  it.each<[ParsedCommand, Partial<CommandEnv>, unknown]>([
    [{ kind: 'run', text: 'fix it' }, {}, { kind: 'run', text: 'fix it' }],
    [{ kind: 'run', text: 'fix it' }, { gateActive: true }, { kind: 'error', message: GATE_ERROR }],
    [{ kind: 'attach', num: 1042 }, {}, { kind: 'attach', sessionId: 's2' }],
    [{ kind: 'attach', num: 1099 }, {}, { kind: 'error', message: '没有编号 1099 的任务' }],
    [{ kind: 'pause', num: 1043 }, {}, { kind: 'pause', sessionId: 's3' }],
    [{ kind: 'pause', num: 7777 }, {}, { kind: 'error', message: '没有编号 7777 的任务' }],
    [{ kind: 'kill', num: 1041 }, {}, { kind: 'kill', sessionId: 's1' }],
    [{ kind: 'kill', num: 1040 }, {}, { kind: 'error', message: '没有编号 1040 的任务' }],
    [{ kind: 'approve', num: 1042 }, {}, { kind: 'approve', callId: 'c1' }],
    [{ kind: 'approve', num: 1043 }, {}, { kind: 'error', message: '#1043 没有待审批请求' }],
    [{ kind: 'approve', num: 1099 }, {}, { kind: 'error', message: '#1099 没有待审批请求' }],
    [{ kind: 'skills' }, {}, { kind: 'skills' }],
    [
      { kind: 'unknown', raw: 'approve' },
      {},
      { kind: 'error', message: '无法识别：approve（支持 run / attach / approve / pause / kill / / 技能）' },
    ],
  ])('%j → %j', (cmd, over, want) => expect(planCommand(cmd, env(over))).toEqual(want));

  it('refers a number to the first listed session that has it', () => {
    const got = planCommand({ kind: 'attach', num: 5 }, env({ sessionIds: ['x', 'y'], sessionNum: () => 5 }));
    expect(got).toEqual({ kind: 'attach', sessionId: 'x' });
  });
});

describe('command history', () => {
  it('keeps the newest 50 entries, newest first', () => {
    let h: string[] = [];
    for (let i = 0; i < 55; i++) h = pushHistory(h, `c${i}`);
    expect(h).toHaveLength(50);
    expect(h[0]).toBe('c54');
    expect(h[49]).toBe('c5');
  });

  it('walks up to the oldest, back down to an empty line, and up again to the newest', () => {
    const h = ['c3', 'c2', 'c1'];
    let idx = -1;
    const seen: string[] = [];
    for (let i = 0; i < 4; i++) {
      const r = historyUp(h, idx)!;
      idx = r.idx;
      seen.push(r.text);
    }
    expect(seen).toEqual(['c3', 'c2', 'c1', 'c1']);
    const down: string[] = [];
    for (let i = 0; i < 4; i++) {
      const r = historyDown(h, idx);
      idx = r.idx;
      down.push(r.text);
    }
    expect(down).toEqual(['c2', 'c3', '', '']);
    expect(idx).toBe(-1);
    expect(historyUp(h, idx)).toEqual({ idx: 0, text: 'c3' });
  });

  it('recalls nothing from an empty history', () => {
    expect(historyUp([], -1)).toBeNull();
  });
});

describe('cockpitRows', () => {
  const sessions = [
    { session_id: 'a', title: 'A', created_at: '', message_count: 0 },
    { session_id: 'b', title: 'B', created_at: '', message_count: 0 },
  ];
  const plan = (done: boolean[]): ChatItem => ({
    id: 'p',
    ts: 0,
    kind: 'plan',
    plan: { key: 'k', turnId: 't', collapsed: false, steps: done.map((d, i) => ({ text: `s${i}`, done: d })) },
  });
  const meta = (over: Partial<SessionRunMeta>): SessionRunMeta => ({ ...EMPTY_RUN_META, ...over });

  it('derives each row from its session, transcript and run data', () => {
    const itemsA: ChatItem[] = [{ id: 'u', ts: 0, kind: 'user', text: '修复  构建' }, plan([true, false])];
    const rows = cockpitRows(sessions, { a: itemsA }, { a: true }, { a: meta({ startedAt: 1000, costUsd: 0.2 }), b: meta({ queued: true }) }, 5000);
    expect(rows.map((r) => [r.s.session_id, r.running, r.queued, r.elapsedMs, r.costUsd, r.preview, r.plan])).toEqual([
      ['a', true, false, 4000, 0.2, '修复 构建', { done: 1, total: 2, current: 's1' }],
      ['b', false, true, 0, 0, '', null],
    ]);
  });

  it('scans a transcript again only when the store replaced it', () => {
    const itemsA = [plan([false])];
    const itemsB = [plan([false, false])];
    const first = cockpitRows(sessions, { a: itemsA, b: itemsB }, {}, {}, 0);
    // A streamed frame of session b: a new transcript for b, the same one for a.
    const next = cockpitRows(sessions, { a: itemsA, b: [...itemsB, { id: 'x', ts: 0, kind: 'assistant', text: 'hi', streaming: true }] }, {}, {}, 0);
    expect(next[0].plan).toBe(first[0].plan);
    expect(next[1].plan).not.toBe(first[1].plan);
    expect(next[1].preview).toBe('hi');
  });
});
