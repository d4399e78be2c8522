import { act, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { SessionSummary } from '@tidewright/shared/types';
import type { ChatItem, SessionRunMeta } from '../state/store';
import {
  SUGGESTIONS,
  TYPEWRITER_START,
  connWord,
  folderNameOf,
  isSubmitKey,
  nextUpRows,
  readStored,
  restoredDraft,
  runTotals,
  typewriterStep,
  typewriterText,
  useTypewriter,
  withAttachTags,
  writeStored,
} from './home';

afterEach(() => {
  vi.useRealTimers();
});

describe('the typewriter placeholder', () => {
  it('with motion off shows the first phrase, whole and still', () => {
    vi.useFakeTimers();
    const { result } = renderHook(() => useTypewriter(SUGGESTIONS, false));
    expect(result.current).toBe(SUGGESTIONS[0]);
    act(() => vi.advanceTimersByTime(60_000));
    expect(result.current).toBe(SUGGESTIONS[0]);
  });

  it('types one unit per 42 ms after 240 ms, holds the phrase 2832 ms, erases two per 42 ms, then starts the next', () => {
    vi.useFakeTimers();
    const phrases = ['abcde', 'xy'];
    const { result } = renderHook(() => useTypewriter(phrases, true));
    // One millisecond per act, so that each step's redraw arms the next timer.
    const after = (ms: number) => {
      for (let i = 0; i < ms; i++) act(() => vi.advanceTimersByTime(1));
      return result.current;
    };
    expect(result.current).toBe('');
    expect(after(239)).toBe('');
    expect(after(1)).toBe('a');
    expect(after(42)).toBe('ab');
    expect(after(42 * 3)).toBe('abcde');
    expect(after(2831)).toBe('abcde');
    expect(after(1)).toBe('abc');
    expect(after(42)).toBe('a');
    expect(after(42)).toBe('');
    expect(after(239)).toBe('');
    expect(after(1)).toBe('x');
  });

  it('stands still while the page is hidden and goes on where it stood when shown again', () => {
    vi.useFakeTimers();
    const { result } = renderHook(() => useTypewriter(['abcde'], true));
    const step = (ms: number) => {
      for (let i = 0; i < ms; i++) act(() => vi.advanceTimersByTime(1));
      return result.current;
    };
    const show = (state: DocumentVisibilityState) => {
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => state });
      act(() => document.dispatchEvent(new Event('visibilitychange')));
    };
    try {
      expect(step(240 + 42)).toBe('ab');
      show('hidden');
      expect(step(5000)).toBe('ab');
      show('visible');
      expect(step(42)).toBe('abc');
    } finally {
      delete (document as unknown as Record<string, unknown>).visibilityState;
    }
  });

  it('cycles through all phrases and never shows half of a surrogate pair', () => {
    const phrases = ['a😀b'];
    const seen: string[] = [];
    let s = TYPEWRITER_START;
    for (let i = 0; i < 60; i++) {
      s = typewriterStep(s, phrases);
      seen.push(typewriterText(s, phrases));
    }
    expect(seen.every((t) => !/[\ud800-\udbff]$/.test(t))).toBe(true);
    let state = TYPEWRITER_START;
    const phrasesSeen = new Set<number>();
    for (let i = 0; i < 2000; i++) {
      state = typewriterStep(state, SUGGESTIONS);
      phrasesSeen.add(state.phrase);
    }
    expect(phrasesSeen.size).toBe(SUGGESTIONS.length);
  });
});

const session = (id: string, extra: Partial<SessionSummary> = {}): SessionSummary => ({
  session_id: id,
  title: 'T ' + id,
  created_at: '',
  message_count: 0,
  ...extra,
});
const plan = (done: number, total: number): ChatItem =>
  ({
    id: 'p',
    kind: 'plan',
    ts: 0,
    plan: { steps: Array.from({ length: total }, (_, i) => ({ text: 's' + i, done: i < done })) },
  }) as unknown as ChatItem;
const user: ChatItem = { id: 'u', kind: 'user', ts: 0, text: 'hi' } as unknown as ChatItem;

describe('next-up rows', () => {
  it.each<[string, ChatItem[], boolean, number, string]>([
    ['running without a plan', [], true, 0, '20% · 第 1 步'],
    ['running with 3 of 4 done', [plan(3, 4)], true, 0, '75% · 第 4 步'],
    ['running with 4 of 4 done', [plan(4, 4)], true, 0, '100% · 第 4 步'],
    ['running with an empty plan', [plan(0, 0)], true, 0, '20% · 第 1 步'],
    ['not started', [], false, 0, '未开始'],
    ['with a transcript', [user], false, 0, '已完成 · 待查看'],
    ['with messages in the kernel only', [], false, 2, '已完成 · 待查看'],
  ])('%s reads %s', (_name, items, running, count, meta) => {
    const [row] = nextUpRows([session('a', { message_count: count })], { a: items }, { a: running });
    expect(row.meta).toBe(meta);
    expect(row.running).toBe(running);
  });

  it('shows the first three sessions in list order, archived ones too, and names untitled ones', () => {
    const rows = nextUpRows([session('a', { title: '' }), session('b'), session('c'), session('d')], {}, {});
    expect(rows.map((r) => [r.sessionId, r.title])).toEqual([
      ['a', '未命名会话'],
      ['b', 'T b'],
      ['c', 'T c'],
    ]);
  });
});

describe('footer', () => {
  it.each([
    ['open', 'connected'],
    ['connecting', 'connecting'],
    ['reconnecting', 'offline'],
    ['idle', 'offline'],
    ['closed', 'offline'],
  ] as const)('the connection %s reads %s', (state, word) => {
    expect(connWord(state)).toBe(word);
  });

  it('sums tokens and cost over every session of the run', () => {
    const meta = (input: number, output: number, costUsd: number) =>
      ({ tokens: { input_tokens: input, output_tokens: output }, costUsd }) as SessionRunMeta;
    expect(runTotals({ a: meta(1000, 200, 0.0123), b: meta(300, 0, 0.5) })).toEqual({ tokens: '1.5k', cost: '¥0.51' });
    expect(runTotals({})).toEqual({ tokens: '0', cost: '¥0.00' });
  });
});

describe('composer helpers', () => {
  it.each([
    ['', ['a.png'], '@a.png'],
    ['look at', ['a.png', 'b c.txt'], 'look at @a.png @b c.txt'],
    ['x', [], 'x'],
  ])('attaching to %j', (draft, names, out) => {
    expect(withAttachTags(draft, names)).toBe(out);
  });

  it.each([
    [[{ name: 'f.txt', webkitRelativePath: 'proj/src/f.txt' }], 'proj'],
    [[{ name: 'f.txt', webkitRelativePath: '' }], 'f.txt'],
    [[], '已选文件夹'],
    [null, '已选文件夹'],
  ])('a folder chooser reporting %j names %s', (files, name) => {
    expect(folderNameOf(files)).toBe(name);
  });

  it.each([
    [{ key: 'Enter', shiftKey: false }, true],
    [{ key: 'Enter', shiftKey: true }, false],
    [{ key: 'Enter', shiftKey: false, nativeEvent: { isComposing: true } }, false],
    [{ key: 'Enter', shiftKey: false, keyCode: 229 }, false],
    [{ key: 'a', shiftKey: false }, false],
  ])('isSubmitKey(%j) = %s', (e, submits) => {
    expect(isSubmitKey(e)).toBe(submits);
  });

  it('gives a failed task’s text back before anything typed since', () => {
    expect(restoredDraft('', 'task')).toBe('task');
    expect(restoredDraft('more', 'task')).toBe('task\nmore');
  });

  it('ignores a failing storage', () => {
    const broken = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('denied');
      },
      removeItem: () => {
        throw new Error('denied');
      },
    };
    expect(readStored('k', broken)).toBe('');
    expect(() => writeStored('k', 'v', broken)).not.toThrow();
    expect(() => writeStored('k', null, broken)).not.toThrow();
  });
});
