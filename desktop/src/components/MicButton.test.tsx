import { act, cleanup, fireEvent } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { AppState } from '../state/store';
import { FakeRecognizer, recognitionResult } from '../lib/voice.fixture';
import { fakeApp } from './app.fixture';
import { MicButton } from './MicButton';

const last = () => FakeRecognizer.last();

afterEach(() => {
  cleanup();
  FakeRecognizer.reset();
});

function draw(config: unknown, onTranscript = vi.fn()) {
  const r = fakeApp({ config } as Partial<AppState>).render(<MicButton onTranscript={onTranscript} />);
  return { ...r, button: r.container.querySelector('button.mic-btn') as HTMLButtonElement | null, onTranscript };
}
const ON = { voice: { input_enabled: true, tts_enabled: false, rate: 1 } };

describe('MicButton', () => {
  it.each([
    ['no configuration', null],
    ['no voice object', {}],
    ['dictation switched off', { voice: { input_enabled: false } }],
  ])('is not drawn with %s', (_label, config) => {
    expect(draw(config).button).toBeNull();
  });

  it('is disabled with an explanation where recognition is missing', () => {
    const { button } = draw(ON);
    expect(button!.disabled).toBe(true);
    expect(button!.title).toBe('当前环境不支持语音输入');
    expect(button!.getAttribute('aria-label')).toBe('语音听写');
  });

  it('listens on a click, hands results over with a dictation id, and stops on a second click', () => {
    FakeRecognizer.install();
    const { button, onTranscript } = draw(ON);
    expect(button!.title).toBe('语音听写（中文）');
    fireEvent.click(button!);
    expect(button!.classList.contains('listening')).toBe(true);
    expect(button!.title).toBe('停止听写');
    act(() => last().onresult!({ resultIndex: 0, results: [recognitionResult('你好', false)] }));
    expect(onTranscript).toHaveBeenCalledWith('你好', false, expect.any(Number));
    fireEvent.click(button!);
    expect(last().stop).toHaveBeenCalledTimes(1);
    expect(button!.classList.contains('listening')).toBe(false);
  });

  it('the recognizer ending leaves the listening state; each dictation has its own id', () => {
    FakeRecognizer.install();
    const { button, onTranscript } = draw(ON);
    const say = (t: string) =>
      act(() => last().onresult!({ resultIndex: 0, results: [recognitionResult(t, true)] }));
    fireEvent.click(button!);
    say('一');
    act(() => last().onend!());
    expect(button!.classList.contains('listening')).toBe(false);
    fireEvent.click(button!);
    say('二');
    const ids = onTranscript.mock.calls.map((c) => c[2]);
    expect(ids[0]).not.toBe(ids[1]);
  });

  it("a stopped recognizer's late events count until the next dictation starts, then are ignored", () => {
    FakeRecognizer.install();
    const { button, onTranscript } = draw(ON);
    const say = (rec: FakeRecognizer, t: string) =>
      act(() => rec.onresult!({ resultIndex: 0, results: [recognitionResult(t, true)] }));
    fireEvent.click(button!);
    const first = last();
    fireEvent.click(button!); // stop
    say(first, '一'); // the last words of a stopped dictation still arrive
    fireEvent.click(button!); // and a quick restart
    const second = last();
    say(first, '二');
    act(() => first.onerror!({ error: 'aborted' }));
    act(() => first.onend!());
    expect(button!.classList.contains('listening')).toBe(true);
    expect(button!.querySelector('.mic-error')).toBeNull();
    say(second, '三');
    expect(onTranscript.mock.calls.map((c) => c[0])).toEqual(['一', '三']);
    // The next click stops the listening recognizer rather than starting a third.
    fireEvent.click(button!);
    expect(second.stop).toHaveBeenCalledTimes(1);
    expect(FakeRecognizer.all).toHaveLength(2);
    expect(button!.classList.contains('listening')).toBe(false);
  });

  it('a failed start shows the error and does not listen', () => {
    FakeRecognizer.install();
    FakeRecognizer.throwOnStart = true;
    const { button } = draw(ON);
    fireEvent.click(button!);
    expect(button!.classList.contains('listening')).toBe(false);
    expect(button!.querySelector('.mic-error')!.textContent).toBe('语音识别启动失败');
    // The error stands under the button as its text: the name says it first.
    expect(button!.getAttribute('aria-label')).toBe('语音识别启动失败，语音听写');
  });

  it('an error during dictation is shown until the next start; leaving the page stops it', () => {
    FakeRecognizer.install();
    const { button, unmount } = draw(ON);
    fireEvent.click(button!);
    act(() => last().onerror!({ error: 'not-allowed' }));
    expect(button!.querySelector('.mic-error')!.textContent).toBe('麦克风权限被拒绝');
    expect(button!.classList.contains('listening')).toBe(false);
    fireEvent.click(button!);
    expect(button!.querySelector('.mic-error')).toBeNull();
    unmount();
    expect(last().stop).toHaveBeenCalled();
  });

  it('switching dictation off while listening stops the dictation with the button', () => {
    FakeRecognizer.install();
    const app = fakeApp({ config: ON } as Partial<AppState>);
    const { container } = app.render(<MicButton onTranscript={vi.fn()} />);
    fireEvent.click(container.querySelector('button.mic-btn')!);
    app.set({ config: { voice: { input_enabled: false } } } as Partial<AppState>);
    expect(container.querySelector('button.mic-btn')).toBeNull();
    expect(last().stop).toHaveBeenCalledTimes(1);
  });
});
