import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  createDictationMerge,
  joinDictation,
  speak,
  speechText,
  startDictation,
  voicePrefsOf,
  DEFAULT_VOICE,
} from './voice';
import { FakeRecognizer, recognitionResult as result } from './voice.fixture';

afterEach(() => {
  FakeRecognizer.reset();
  delete (window as any).speechSynthesis;
  delete (globalThis as any).SpeechSynthesisUtterance;
});

describe('startDictation', () => {
  it('reports a missing recognizer and returns a harmless stop', () => {
    const onError = vi.fn();
    const stop = startDictation({ onResult: vi.fn(), onError });
    expect(onError).toHaveBeenCalledWith('当前环境不支持语音输入');
    expect(() => stop()).not.toThrow();
  });

  it('hands over the whole text so far, final parts then the interim part', () => {
    FakeRecognizer.install();
    FakeRecognizer.throwOnStop = true;
    const onResult = vi.fn();
    const stop = startDictation({ onResult });
    const rec = FakeRecognizer.last();
    expect([rec.lang, rec.interimResults, rec.continuous]).toEqual(['zh-CN', true, true]);

    rec.onresult!({ resultIndex: 0, results: [result('你好', false)] });
    rec.onresult!({ resultIndex: 0, results: [result('你好', true), result('世', false)] });
    rec.onresult!({ resultIndex: 1, results: [result('你好', true), result('世界', true)] });
    expect(onResult.mock.calls).toEqual([
      ['你好', false],
      ['你好世', false],
      ['你好世界', true],
    ]);
    expect(() => stop()).not.toThrow();
    expect(rec.stop).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['not-allowed', '麦克风权限被拒绝'],
    ['no-speech', '没有听到语音'],
    ['network', '语音识别错误：network'],
    [undefined, '语音识别错误：未知'],
  ])('error %s reads %s', (name, text) => {
    FakeRecognizer.install('SpeechRecognition');
    const onError = vi.fn();
    const onEnd = vi.fn();
    startDictation({ onResult: vi.fn(), onError, onEnd });
    FakeRecognizer.last().onerror!({ error: name });
    FakeRecognizer.last().onend!();
    expect(onError).toHaveBeenCalledWith(text);
    expect(onEnd).toHaveBeenCalledOnce();
  });

  it('a recognizer that fails to start reports it', () => {
    FakeRecognizer.install('SpeechRecognition');
    FakeRecognizer.throwOnStart = true;
    const onError = vi.fn();
    startDictation({ onResult: vi.fn(), onError });
    expect(onError).toHaveBeenCalledWith('语音识别启动失败');
  });
});

describe('speak', () => {
  function fakeSynthesis() {
    const spoken: { text: string; lang: string; rate: number }[] = [];
    (globalThis as any).SpeechSynthesisUtterance = class {
      lang = '';
      rate = 1;
      constructor(public text: string) {}
    };
    (window as any).speechSynthesis = { speak: (u: any) => spoken.push({ text: u.text, lang: u.lang, rate: u.rate }), cancel: vi.fn() };
    return spoken;
  }

  it('strips markup characters and collapses white space', () => {
    expect(speechText('## Title\n- **bold** `code` a|b > c_d')).toBe('Title bold code a b c d');
    expect(speechText('x'.repeat(599) + '😀')).toBe('x'.repeat(599));
  });

  it.each([
    [5, 2],
    [0.1, 0.5],
    [0, 1],
    [undefined, 1],
    [1.3, 1.3],
  ])('rate %s speaks at %s in zh-CN', (rate, want) => {
    const spoken = fakeSynthesis();
    speak('hello', rate);
    expect(spoken).toEqual([{ text: 'hello', lang: 'zh-CN', rate: want }]);
  });

  it('speaks nothing for markup only, and nothing without synthesis', () => {
    const spoken = fakeSynthesis();
    speak('*** --- ` # |', 1);
    expect(spoken).toEqual([]);
    delete (window as any).speechSynthesis;
    expect(() => speak('hello', 1)).not.toThrow();
  });
});

describe('voice preferences', () => {
  it('use the defaults without a voice object', () => {
    expect(voicePrefsOf(null)).toBe(DEFAULT_VOICE);
    expect(voicePrefsOf({})).toBe(DEFAULT_VOICE);
    expect(voicePrefsOf({ voice: { input_enabled: true } })).toEqual({ input_enabled: true });
  });
});

describe('dictation into a draft', () => {
  it.each([
    ['an empty draft', '', '你好', '你好'],
    ['a draft without a final space', 'fix', 'the build', 'fix the build'],
    ['a draft with a final space', 'fix ', 'the build', 'fix the build'],
    ['a full draft', 'a'.repeat(3999), 'bc', 'a'.repeat(3999) + ' '],
    ['a nearly full draft', 'a'.repeat(3998), 'bc', 'a'.repeat(3998) + ' b'],
    ['a pair at the limit', 'a'.repeat(3998), '😀', 'a'.repeat(3998) + ' '],
  ])('joins dictated text to %s, cut to 4000 units', (_label, draft, text, want) => {
    expect(joinDictation(draft, text)).toBe(want);
  });

  it('shows the running text of one dictation in place, once', () => {
    const merge = createDictationMerge();
    let draft = 'note:';
    for (const text of ['今天', '今天天', '今天天气', '今天天气很好']) draft = merge(draft, text, 1);
    expect(draft).toBe('note: 今天天气很好');
  });

  it('a second dictation adds after the first', () => {
    const merge = createDictationMerge();
    let draft = '';
    draft = merge(draft, 'one', 1);
    draft = merge(draft, 'one two', 1);
    draft = merge(draft, 'three', 2);
    expect(draft).toBe('one two three');
  });

  it('keeps an edit made during a dictation and adds only later words', () => {
    const merge = createDictationMerge();
    let draft = merge('', 'hello', 1);
    draft = draft + '!';
    draft = merge(draft, 'hello world', 1);
    expect(draft).toBe('hello! world');
  });

  it('gives the same draft when called twice with the same arguments', () => {
    const merge = createDictationMerge();
    const a = merge('x', 'yes', 7);
    expect(merge('x', 'yes', 7)).toBe(a);
    expect(merge(a, 'yes sir', 7)).toBe('x yes sir');
  });
});
