import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AppContext, type AppState } from '../state/store';
import { MicButton } from './MicButton';

type Handler = ((...a: any[]) => void) | null;
class FakeRecognizer {
  static all: FakeRecognizer[] = [];
  static throwOnStart = false;
  lang = '';
  interimResults = false;
  continuous = false;
  onresult: Handler = null;
  onerror: Handler = null;
  onend: Handler = null;
  stop = vi.fn();
  constructor() {
    FakeRecognizer.all.push(this);
  }
  start() {
    if (FakeRecognizer.throwOnStart) throw new Error('busy');
  }
}
const last = () => FakeRecognizer.all[FakeRecognizer.all.length - 1];

afterEach(() => {
  cleanup();
  delete (window as any).webkitSpeechRecognition;
  FakeRecognizer.all = [];
  FakeRecognizer.throwOnStart = false;
});

function draw(config: unknown, onTranscript = vi.fn()) {
  const state = { config } as unknown as AppState;
  const r = render(
    <AppContext.Provider value={state}>
      <MicButton onTranscript={onTranscript} />
    </AppContext.Provider>,
  );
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
    (window as any).webkitSpeechRecognition = FakeRecognizer;
    const { button, onTranscript } = draw(ON);
    expect(button!.title).toBe('语音听写（中文）');
    fireEvent.click(button!);
    expect(button!.classList.contains('listening')).toBe(true);
    expect(button!.title).toBe('停止听写');
    act(() => last().onresult!({ resultIndex: 0, results: [Object.assign([{ transcript: '你好' }], { isFinal: false })] }));
    expect(onTranscript).toHaveBeenCalledWith('你好', false, expect.any(Number));
    fireEvent.click(button!);
    expect(last().stop).toHaveBeenCalledTimes(1);
    expect(button!.classList.contains('listening')).toBe(false);
  });

  it('the recognizer ending leaves the listening state; each dictation has its own id', () => {
    (window as any).webkitSpeechRecognition = FakeRecognizer;
    const { button, onTranscript } = draw(ON);
    const say = (t: string) =>
      act(() => last().onresult!({ resultIndex: 0, results: [Object.assign([{ transcript: t }], { isFinal: true })] }));
    fireEvent.click(button!);
    say('一');
    act(() => last().onend!());
    expect(button!.classList.contains('listening')).toBe(false);
    fireEvent.click(button!);
    say('二');
    const ids = onTranscript.mock.calls.map((c) => c[2]);
    expect(ids[0]).not.toBe(ids[1]);
  });

  it('a failed start shows the error and does not listen', () => {
    (window as any).webkitSpeechRecognition = FakeRecognizer;
    FakeRecognizer.throwOnStart = true;
    const { button } = draw(ON);
    fireEvent.click(button!);
    expect(button!.classList.contains('listening')).toBe(false);
    expect(button!.querySelector('.mic-error')!.textContent).toBe('语音识别启动失败');
  });

  it('an error during dictation is shown until the next start; leaving the page stops it', () => {
    (window as any).webkitSpeechRecognition = FakeRecognizer;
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
});
