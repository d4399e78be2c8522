import { describe, expect, it, vi } from 'vitest';
import { clampSelection, paletteEntries, type PaletteContext } from './palette';

function ctx(sessions: PaletteContext['sessions'] = []): PaletteContext {
  return {
    sessions,
    setView: vi.fn(),
    newSession: vi.fn(),
    setPairOpen: vi.fn(),
    toggleTheme: vi.fn(),
    selectSession: vi.fn(),
    loadMemory: vi.fn(),
  };
}

const SESSIONS = [
  { session_id: 'a1', title: 'Deploy Report', message_count: 4 },
  { session_id: 'b2', title: '', message_count: 0 },
];

describe('paletteEntries', () => {
  it('lists the nine actions, then one row per session, for an empty query', () => {
    const entries = paletteEntries('', ctx(SESSIONS));
    expect(entries.map((e) => e.id)).toEqual([
      'a-home', 'a-console', 'a-new', 'a-groups', 'a-skills', 'a-schedule', 'a-settings', 'a-pair', 'a-theme', 's-a1', 's-b2',
    ]);
    expect(entries.slice(-2).map((e) => [e.group, e.label, e.hint])).toEqual([
      ['会话', 'Deploy Report', '4 条'],
      ['会话', '未命名会话', '0 条'],
    ]);
  });

  it.each([
    ['   ', ['a-home', 'a-console', 'a-new', 'a-groups', 'a-skills', 'a-schedule', 'a-settings', 'a-pair', 'a-theme', 's-a1', 's-b2']],
    ['deploy', ['s-a1', 'm-search']],
    [' DEPLOY ', ['s-a1', 'm-search']],
    ['设置', ['a-settings', 'm-search']],
    ['home', ['m-search']], // hints are not searched
    ['动作', ['m-search']], // nor groups
    ['zzz', ['m-search']],
  ])('the query %j lists %j', (query, ids) => {
    expect(paletteEntries(query, ctx(SESSIONS)).map((e) => e.id)).toEqual(ids);
  });

  it('the memory entry searches memory with the trimmed query after showing the memory view', () => {
    const c = ctx();
    const mem = paletteEntries('  cat food ', c).at(-1)!;
    expect(mem.label).toBe('搜索记忆：“cat food”');
    mem.run();
    expect(c.setView).toHaveBeenCalledWith('memory');
    expect(c.loadMemory).toHaveBeenCalledWith(undefined, 'cat food');
  });

  it.each([
    ['a-home', 'setView', ['home']],
    ['a-new', 'newSession', []],
    ['a-pair', 'setPairOpen', [true]],
    ['a-theme', 'toggleTheme', []],
    ['s-a1', 'selectSession', ['a1']],
  ] as const)('%s calls %s', (id, action, args) => {
    const c = ctx(SESSIONS);
    paletteEntries('', c).find((e) => e.id === id)!.run();
    expect(c[action]).toHaveBeenCalledWith(...args);
  });
});

describe('clampSelection', () => {
  it.each([
    [0, 0, 0],
    [5, 0, 0],
    [5, 3, 2],
    [-1, 3, 0],
    [1, 3, 1],
  ])('index %i in a list of %i is %i', (i, n, out) => {
    expect(clampSelection(i, n)).toBe(out);
  });
});
