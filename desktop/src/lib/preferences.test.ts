import { afterEach, describe, expect, it, vi } from 'vitest';
import { DEFAULTS } from './settings-schema';
import { microphoneStateText, modeSwitchedText, resetShortcuts, speechRate, timeoutFromText } from './preferences';

afterEach(() => vi.unstubAllGlobals());

describe('the fetch time-out field', () => {
  it.each([
    ['15', 15],
    ['15s', 15],
    ['', 20],
    ['0', 20],
    ['s', 20],
    ['-5', 20],
    [' 30', 30],
    ['2.9', 2],
  ])('%j stores %i', (text, seconds) => {
    expect(timeoutFromText(text)).toBe(seconds);
  });
});

describe('preference rules', () => {
  it('resetting the shortcuts restores the combinations and switches them on, keeping the send key and unknown fields', () => {
    const current = { quick_window: '', dictation: 'Alt+D', ptt: 'F8', send: 'ctrl-enter' as const, disabled: true, later: 1 };
    expect(resetShortcuts(current)).toEqual({ ...DEFAULTS.shortcuts, send: 'ctrl-enter', later: 1 });
  });

  it('names the chosen mode; reads a speech rate that is not a number as the default', () => {
    expect([modeSwitchedText('coding'), modeSwitchedText('daily')]).toEqual(['已切换到编程开发模式', '已切换到日常生活模式']);
    expect([speechRate(1.4), speechRate('fast'), speechRate(Number.NaN), speechRate(undefined)]).toEqual([1.4, 1, 1, 1]);
  });
});

describe('microphoneStateText', () => {
  const withQuery = (query: unknown) => vi.stubGlobal('navigator', { ...navigator, permissions: { query } });

  it.each([
    ['granted', '已授权'],
    ['denied', '已拒绝'],
    ['prompt', '询问'],
  ])('a %s microphone reads %s', async (state, text) => {
    const query = vi.fn(async () => ({ state }));
    withQuery(query);
    expect(await microphoneStateText()).toBe(text);
    expect(query).toHaveBeenCalledWith({ name: 'microphone' });
  });

  it('a failing query, or none at all, says what the webview lacks', async () => {
    withQuery(() => Promise.reject(new TypeError('microphone is not a permission name')));
    expect(await microphoneStateText()).toBe('当前环境不支持权限查询');
    vi.stubGlobal('navigator', { ...navigator, permissions: undefined });
    vi.stubGlobal('Notification', function Notification() {});
    expect(await microphoneStateText()).toBe('当前环境不支持权限查询');
  });
});
