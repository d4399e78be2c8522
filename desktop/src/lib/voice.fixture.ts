// A stand-in for the webview's speech recognizer, for the dictation tests.
import { vi } from 'vitest';

type Handler = ((...a: any[]) => void) | null;

export class FakeRecognizer {
  /** Every recognizer made since the last reset, oldest first. */
  static all: FakeRecognizer[] = [];
  static throwOnStart = false;
  /** A recognizer that was never started, or has ended, throws on stop. */
  static throwOnStop = false;
  lang = '';
  interimResults = false;
  continuous = false;
  onresult: Handler = null;
  onerror: Handler = null;
  onend: Handler = null;
  stop = vi.fn(() => {
    if (FakeRecognizer.throwOnStop) throw new Error('already stopped');
  });
  constructor() {
    FakeRecognizer.all.push(this);
  }
  start() {
    if (FakeRecognizer.throwOnStart) throw new Error('busy');
  }

  static last(): FakeRecognizer {
    return FakeRecognizer.all[FakeRecognizer.all.length - 1];
  }

  /** Puts the fake on the window under `name`. */
  static install(name: 'SpeechRecognition' | 'webkitSpeechRecognition' = 'webkitSpeechRecognition'): void {
    (window as any)[name] = FakeRecognizer;
  }

  /** Removes the fake from the window and forgets every recognizer. */
  static reset(): void {
    delete (window as any).SpeechRecognition;
    delete (window as any).webkitSpeechRecognition;
    FakeRecognizer.all = [];
    FakeRecognizer.throwOnStart = false;
    FakeRecognizer.throwOnStop = false;
  }
}

/** One recognition result, as the recognizer lists them. */
export const recognitionResult = (text: string, isFinal: boolean) => Object.assign([{ transcript: text }], { isFinal });
