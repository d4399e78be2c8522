import { describe, expect, it } from 'vitest';
import type { ChatItem } from '../state/store';
import { sessionLabel } from './cockpit';
import {
  createProblem,
  dropAt,
  failureNotice,
  fmtCreated,
  memberNames,
  memberRecord,
  memberTitle,
  moveBy,
  roundtableNotice,
  togglePick,
} from './groups';

describe('picking members', () => {
  it('picks up to six, ignores a seventh, and a freed place goes to the next pick at the end', () => {
    let picked: string[] = [];
    for (const id of ['a', 'b', 'c', 'd', 'e', 'f', 'g']) picked = togglePick(picked, id);
    expect(picked).toEqual(['a', 'b', 'c', 'd', 'e', 'f']);
    picked = togglePick(picked, 'c');
    expect(picked).toEqual(['a', 'b', 'd', 'e', 'f']);
    picked = togglePick(picked, 'g');
    expect(picked).toEqual(['a', 'b', 'd', 'e', 'f', 'g']);
  });

  it.each([
    [0, -1, ['A', 'B', 'C', 'D']],
    [3, 1, ['A', 'B', 'C', 'D']],
    [1, -1, ['B', 'A', 'C', 'D']],
    [1, 1, ['A', 'C', 'B', 'D']],
    [9, -1, ['A', 'B', 'C', 'D']],
  ] as const)('moving item %i by %i gives %j', (index, delta, expected) => {
    expect(moveBy(['A', 'B', 'C', 'D'], index, delta)).toEqual(expected);
  });

  it.each([
    [0, 2, ['B', 'C', 'A', 'D']],
    [3, 1, ['A', 'D', 'B', 'C']],
    [0, 3, ['B', 'C', 'D', 'A']],
    [2, 0, ['C', 'A', 'B', 'D']],
    [1, 1, ['A', 'B', 'C', 'D']],
    [Number.NaN, 1, ['A', 'B', 'C', 'D']],
    [0, 4, ['A', 'B', 'C', 'D']],
  ])('dropping item %s on item %s gives %j', (from, to, expected) => {
    expect(dropAt(['A', 'B', 'C', 'D'], from, to)).toEqual(expected);
  });
});

describe('the form and its answers', () => {
  it.each([
    ['   ', ['a'], '给小组起个名字'],
    ['', ['a', 'b'], '给小组起个名字'],
    ['组', ['a'], '至少选择 2 个会话作为成员'],
    ['组', [], '至少选择 2 个会话作为成员'],
    [' 组 ', ['a', 'b'], null],
  ])('name %j with %j: %j', (name, picked, notice) => {
    expect(createProblem(name, picked)).toBe(notice);
  });

  it.each([
    [[], '圆桌执行已提交（0 个 turn，按发言顺序跑）'],
    [['t1', 't2', 't3'], '圆桌执行已提交（3 个 turn，按发言顺序跑）'],
  ])('a round table answered with %j reads %j', (turnIds, notice) => {
    expect(roundtableNotice(turnIds)).toBe(notice);
  });

  it.each([
    ['name taken', '删除失败', 'name taken'],
    [null, '删除失败', '删除失败'],
    ['', '删除失败', '删除失败'],
  ])('store error %j with fallback %j reads %j', (error, fallback, notice) => {
    expect(failureNotice(error, fallback)).toBe(notice);
  });
});

describe('fmtCreated', () => {
  it.each([
    [new Date(2026, 2, 5, 9, 5, 7).toISOString(), '3月5日 09:05:07'],
    [new Date(2026, 11, 25, 0, 0, 0).toISOString(), '12月25日 00:00:00'],
    ['yesterday', 'yesterday'],
    ['', ''],
  ])('%j shows %j', (value, text) => {
    expect(fmtCreated(value)).toBe(text);
  });
});

describe('members', () => {
  const sessions = [
    { session_id: 'gm-named', title: '写文档', created_at: '', message_count: 0 },
    { session_id: 'gm-untitled', title: '', created_at: '', message_count: 0 },
  ];

  it('names known, untitled and unknown members on the card and in the detail', () => {
    expect(memberNames(sessions, ['gm-named', 'gm-untitled', 'gm-gone'])).toBe(
      `写文档 / ${sessionLabel('gm-untitled')} / ${sessionLabel('gm-gone')}`,
    );
    expect(['gm-named', 'gm-untitled', 'gm-gone'].map((id) => memberTitle(sessions, id))).toEqual([
      '写文档',
      '未命名会话',
      '未命名会话',
    ]);
  });

  const user = (n: number, text = `u${n}`): ChatItem => ({ id: `u${n}`, ts: n, kind: 'user', text });
  const said = (n: number, text = `a${n}`): ChatItem => ({ id: `a${n}`, ts: n, kind: 'assistant', text, streaming: false });

  it('keeps the last eight instructions and answers, skipping other items', () => {
    const items: ChatItem[] = [];
    for (let n = 1; n <= 6; n++) {
      items.push(user(n), { id: `s${n}`, ts: n, kind: 'status', text: 'thinking' }, said(n));
    }
    const record = memberRecord(items);
    expect(record.map((l) => l.text)).toEqual(['u3', 'a3', 'u4', 'a4', 'u5', 'a5', 'u6', 'a6']);
    expect(record.slice(0, 2).map((l) => [l.kind, l.role])).toEqual([
      ['user', '指令'],
      ['assistant', '发言'],
    ]);
  });

  it('collapses white space and cuts a long text to its first 160 code units, without an ellipsis', () => {
    const long = 'line one\n\n' + 'x'.repeat(300);
    const [line] = memberRecord([said(1, long)]);
    expect(line.text).toBe(('line one ' + 'x'.repeat(300)).slice(0, 160));
    expect(memberRecord(undefined)).toEqual([]);
  });
});
