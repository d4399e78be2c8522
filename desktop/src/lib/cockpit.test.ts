import { describe, expect, it } from 'vitest';
import type { ChatItem, ToolCardData } from '../state/store';
import { cutText } from './cut-text';
import {
  argSummary,
  filePreviewOf,
  fmtClock,
  fmtCost,
  fmtDurationMs,
  fmtTimeOfDay,
  fmtTokens,
  greeting,
  lastTextOf,
  lastToolOf,
  parseCommand,
  planProgressOf,
  previewText,
  resultSummary,
  sessionLabel,
  sessionNum,
} from './cockpit';

const card = (over: Partial<ToolCardData>): ToolCardData => ({
  call_id: 'c1',
  tool: 'shell',
  args_preview: '',
  status: 'ok',
  result_preview: '',
  duration_ms: null,
  expanded: false,
  ...over,
});
let seq = 0;
const item = (kind: ChatItem['kind'], fields: Record<string, unknown>): ChatItem =>
  ({ id: `i${++seq}`, ts: 0, kind, ...fields }) as ChatItem;
const plan = (...done: boolean[]) =>
  item('plan', { plan: { key: 'k', turnId: 't', collapsed: false, steps: done.map((d, i) => ({ text: `s${i}`, done: d })) } });

describe('session numbers', () => {
  it('are given from 1041 in order of first display and kept', () => {
    const a = 'sess-a-' + Math.random();
    const b = 'sess-b-' + Math.random();
    const first = sessionNum(a);
    expect(sessionNum(b)).toBe(first + 1);
    expect(sessionNum(a)).toBe(first);
    expect(sessionLabel(b)).toBe('#' + (first + 1));
  });
  it('the first number of a fresh page is 1041', async () => {
    const { vi } = await import('vitest');
    vi.resetModules();
    const fresh = await import('./cockpit');
    expect(fresh.sessionLabel('x')).toBe('#1041');
    expect(fresh.sessionNum('y')).toBe(1042);
  });
});

describe('formatters', () => {
  it.each([
    [98000, '01:38'],
    [3600_000, '1:00:00'],
    [(12 * 3600 + 4 * 60 + 33) * 1000, '12:04:33'],
    [-5000, '00:00'],
    [499, '00:00'],
    [500, '00:01'],
    [NaN, '00:00'],
  ])('fmtClock(%s) = %s', (ms, s) => expect(fmtClock(ms)).toBe(s));

  it.each([
    [0.31, '¥0.31'],
    [0, '¥0.00'],
    [0.125, '¥0.13'],
    [1.005, '¥1.00'],
    [1234.5, '¥1234.50'],
  ])('fmtCost(%s) = %s', (n, s) => expect(fmtCost(n)).toBe(s));

  it.each([
    [12400, '12.4k'],
    [1000, '1.0k'],
    [999, '999'],
    [860, '860'],
  ])('fmtTokens(%s) = %s', (n, s) => expect(fmtTokens(n)).toBe(s));

  it.each([
    [6000, '6.0s'],
    [12345, '12s'],
    [12500, '13s'],
    [9999, '10.0s'],
    [870, '870ms'],
    [999.6, '1000ms'],
  ])('fmtDurationMs(%s) = %s', (n, s) => expect(fmtDurationMs(n)).toBe(s));

  it('fmtTimeOfDay pads local hours, minutes and seconds', () => {
    expect(fmtTimeOfDay(new Date(2026, 0, 2, 7, 5, 9).getTime())).toBe('07:05:09');
    expect(fmtTimeOfDay(new Date(2026, 0, 2, 17, 20, 11).getTime())).toBe('17:20:11');
  });

  it.each([
    [0, '夜深了'],
    [5, '夜深了'],
    [6, '早上好'],
    [11, '早上好'],
    [12, '下午好'],
    [17, '下午好'],
    [18, '晚上好'],
    [23, '晚上好'],
  ])('greeting at %s h is %s', (h, s) => expect(greeting(new Date(2026, 0, 1, h, 30))).toBe(s));
});

describe('previewText', () => {
  // Cuts and white-space runs placed where the head it reads first ends (4 × 60 + 64 = 304 units).
  const edge = 304;
  it.each([
    ['short text', '  hello   world  '],
    ['only white space', ' \n\t '.repeat(200)],
    ['a run of white space across the head', 'x'.repeat(50) + ' '.repeat(600) + 'tail'],
    ['leading white space longer than the head', '\n'.repeat(1000) + 'answer ' + 'y'.repeat(100)],
    ['a surrogate pair across the cut', 'a'.repeat(59) + '😀' + 'b'.repeat(400)],
    ['a surrogate pair across the head', ' '.repeat(edge - 1) + '😀' + 'c'.repeat(10)],
    ['a long streamed answer', 'piece 1 of the answer '.repeat(20_000)],
    ['white space that ends just past the head', 'z'.repeat(edge - 2) + '\n\n\n'],
  ])('%s reads as the whole text collapsed, trimmed and cut', (_name, text) => {
    for (const max of [1, 40, 60]) expect(previewText(text, max)).toBe(cutText(text.replace(/\s+/g, ' ').trim(), max));
  });
});

describe('argSummary', () => {
  it.each([
    ['{"command":"ls  -la\\n /tmp"}', 'ls -la /tmp'],
    ['{"path":"a.txt","command":"  "}', 'a.txt'],
    ['{"command": 5, "x": {"y":"deep"}, "note":" first  text "}', 'first text'],
    ['{"cmd":null,"query":"find me"}', 'find me'],
    ['{"2":"two","1":"one","a":"letter"}', 'one'],
    ['["", "second"]', 'second'],
    ['{"a":1,"b":true}', ''],
    ['"echo hello world"', 'echo hello world'],
    ['"   "', ''],
    ['42', ''],
    ['null', 'null'],
    ['{"command":"git commit -m  \'x', '{"command":"git commit -m \'x'],
    ['  not   json  ', ' not json '],
  ])('%s gives %j', (args, want) => expect(argSummary(args)).toBe(want));

  it('cuts to 40 units', () => {
    expect(argSummary(JSON.stringify({ command: 'x'.repeat(60) }))).toBe('x'.repeat(40));
    expect(argSummary('y'.repeat(60))).toBe('y'.repeat(40));
  });
});

describe('resultSummary', () => {
  it.each([
    ['\n  \n  first   line \nsecond', 'first line'],
    ['', ''],
    [' \n\t', ''],
    ['z'.repeat(60), 'z'.repeat(48)],
  ])('%j gives %j', (r, want) => expect(resultSummary(r)).toBe(want));
});

describe('filePreviewOf', () => {
  it.each([
    ['write_file', '{"path":"src/app/main.ts"}', 'main.ts'],
    ['Edit', '{"file":"C:\\\\work\\\\notes.md"}', 'notes.md'],
    ['create_file', '{"filename":null,"target":"out/x.json"}', 'x.json'],
    ['credit_tool', '{"path":"a.txt"}', 'a.txt'],
    ['write_file', '{"path":"src/main.ts", "content": "abc', 'main.ts'],
    ['write_file', '{"path":"docs/report.abcdefghij", "con', 'report.abcdef'],
    ['write', 'see .gitignore then lib/v1.2.txt', 'v1.2.txt'],
  ])('%s %s names %s', (tool, args, name) => {
    expect(filePreviewOf(card({ tool, args_preview: args }))?.filename).toBe(name);
  });

  it.each([
    ['read_file', '{"path":"a.txt"}'],
    ['write_file', '{"content":"x"}'],
    ['write_file', '{"path":7}'],
    ['write_file', '{"path":"dir/"}'],
    ['write_file', 'no file here'],
    ['write_file', '["a.txt"]'],
  ])('%s %s gives no preview', (tool, args) => {
    expect(filePreviewOf(card({ tool, args_preview: args }))).toBeNull();
  });

  it('keeps the first four non-blank trimmed lines of the result', () => {
    const p = filePreviewOf(card({ tool: 'write_file', args_preview: '{"path":"a.py"}', result_preview: ' one \n\n two\nthree\n  \nfour\nfive' }));
    expect(p).toEqual({ filename: 'a.py', lines: ['one', 'two', 'three', 'four'] });
  });
});

describe('transcript digests', () => {
  it('planProgressOf reads only the last plan', () => {
    expect(planProgressOf([])).toBeNull();
    expect(planProgressOf([plan(false, false), item('user', { text: 'x' }), plan(true, false, false)])).toEqual({
      done: 1,
      total: 3,
      current: 's1',
    });
    expect(planProgressOf([plan(true)])).toEqual({ done: 1, total: 1, current: null });
    expect(planProgressOf([plan()])).toEqual({ done: 0, total: 0, current: null });
  });

  it('lastToolOf gives the last card', () => {
    const a = card({ call_id: 'a' });
    const b = card({ call_id: 'b' });
    expect(lastToolOf([item('tool', { card: a }), item('tool', { card: b }), item('user', { text: 'x' })])).toBe(b);
    expect(lastToolOf([item('user', { text: 'x' })])).toBeNull();
  });

  it.each<[ChatItem[], string]>([
    [[item('user', { text: ' do   this\nnow ' }), item('tool', { card: card({}) }), item('assistant', { text: '  ', streaming: false })], 'do this now'],
    [[item('assistant', { text: 'answer\n\ntext', streaming: true }), item('error', { message: 'x' })], 'answer text'],
    [[item('status', { text: '  thinking   hard  ' }), plan(false)], 'thinking   hard'],
    [[item('assistant', { text: 'q'.repeat(80), streaming: false })], 'q'.repeat(60)],
    [[item('badge', { badge: {} })], ''],
  ])('lastTextOf %#', (items, want) => expect(lastTextOf(items)).toBe(want));
});

describe('parseCommand', () => {
  it.each([
    ['attach #1042', { kind: 'attach', num: 1042 }],
    ['attach 1042', { kind: 'attach', num: 1042 }],
    ['ATTACH: 1042', { kind: 'attach', num: 1042 }],
    ['attach session 1042', { kind: 'attach', num: 1042 }],
    ['attach： #001042', { kind: 'attach', num: 1042 }],
    ['attach 7', { kind: 'unknown', raw: 'attach 7' }],
    ['kill 1234567', { kind: 'kill', num: 234567 }],
    ['pause #12', { kind: 'pause', num: 12 }],
    ['approve the one at 1043', { kind: 'approve', num: 1043 }],
    ['approve', { kind: 'unknown', raw: 'approve' }],
    ['  ', { kind: 'unknown', raw: '' }],
    ['/skills', { kind: 'skills' }],
    ['/技能', { kind: 'skills' }],
    ['/ 技能', { kind: 'skills' }],
    ['/Skills', { kind: 'unknown', raw: '/Skills' }],
    ['run', { kind: 'unknown', raw: 'run' }],
    ['run   ', { kind: 'unknown', raw: 'run' }],
    ['run fix the build', { kind: 'run', text: 'fix the build' }],
    ['RUN 「整理日志」', { kind: 'run', text: '整理日志' }],
    ['run "quoted\'', { kind: 'run', text: 'quoted' }],
    ['run"x"', { kind: 'run', text: 'x' }],
    ['run ""', { kind: 'run', text: '"' }],
    ['run build 1042', { kind: 'run', text: 'build 1042' }],
    ['runtime error', { kind: 'unknown', raw: 'runtime error' }],
    ['running 1042', { kind: 'unknown', raw: 'running 1042' }],
    ['hello', { kind: 'unknown', raw: 'hello' }],
  ])('%j', (input, want) => expect(parseCommand(input)).toEqual(want));
});
