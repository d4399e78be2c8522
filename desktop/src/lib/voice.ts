// Dictation and reading aloud through the webview's speech facilities.
// Each helper reports a missing facility instead of pretending.
import { collapseWs } from './cockpit';
import { cutText } from './cut-text';

export interface VoicePrefs {
  /** The dictation button is shown. */
  input_enabled: boolean;
  /** Finished answers are read aloud. */
  tts_enabled: boolean;
  /** Speaking rate. */
  rate: number;
}

export const DEFAULT_VOICE: VoicePrefs = { input_enabled: false, tts_enabled: false, rate: 1 };

/** The voice object of a kernel configuration, or the defaults when it has none. */
export function voicePrefsOf(config: unknown): Partial<VoicePrefs> {
  const voice = (config as { voice?: unknown } | null | undefined)?.voice;
  return voice && typeof voice === 'object' ? (voice as Partial<VoicePrefs>) : DEFAULT_VOICE;
}

// Minimal shapes of the Web Speech recognition API (not in TypeScript's DOM lib).
interface RecognitionAlternative {
  transcript: string;
}
interface RecognitionResult {
  readonly isFinal: boolean;
  readonly length: number;
  [index: number]: RecognitionAlternative;
}
interface RecognitionEvent {
  resultIndex: number;
  results: { readonly length: number; [index: number]: RecognitionResult };
}
interface Recognizer {
  lang: string;
  interimResults: boolean;
  continuous: boolean;
  onresult: ((e: RecognitionEvent) => void) | null;
  onerror: ((e: { error?: string }) => void) | null;
  onend: (() => void) | null;
  start(): void;
  stop(): void;
}
type RecognizerCtor = new () => Recognizer;

function recognizerCtor(): RecognizerCtor | null {
  if (typeof window === 'undefined') return null;
  const w = window as unknown as Record<string, unknown>;
  const ctor = w.SpeechRecognition ?? w.webkitSpeechRecognition;
  return typeof ctor === 'function' ? (ctor as RecognizerCtor) : null;
}

export function speechRecognitionSupported(): boolean {
  return recognizerCtor() !== null;
}

export function speechSynthesisSupported(): boolean {
  return typeof window !== 'undefined' && 'speechSynthesis' in window && typeof SpeechSynthesisUtterance === 'function';
}

export interface DictationHandlers {
  /** The whole text of this dictation so far: final parts, then the current interim part. */
  onResult: (text: string, isFinal: boolean) => void;
  onEnd?: () => void;
  onError?: (message: string) => void;
}

export const UNSUPPORTED_DICTATION = '当前环境不支持语音输入';

function dictationError(name: string | undefined): string {
  if (name === 'not-allowed') return '麦克风权限被拒绝';
  if (name === 'no-speech') return '没有听到语音';
  return '语音识别错误：' + (name || '未知');
}

/** Starts one dictation in Chinese; returns the function that stops it. */
export function startDictation(handlers: DictationHandlers): () => void {
  const Ctor = recognizerCtor();
  if (!Ctor) {
    handlers.onError?.(UNSUPPORTED_DICTATION);
    return () => {};
  }
  let rec: Recognizer;
  try {
    rec = new Ctor();
  } catch {
    handlers.onError?.('语音识别启动失败');
    return () => {};
  }
  rec.lang = 'zh-CN';
  rec.interimResults = true;
  rec.continuous = true;

  let finalText = '';
  rec.onresult = (e) => {
    let interim = '';
    for (let i = e.resultIndex; i < e.results.length; i++) {
      const r = e.results[i];
      const best = r?.[0]?.transcript ?? '';
      if (r.isFinal) finalText += best;
      else interim += best;
    }
    handlers.onResult(finalText + interim, interim === '');
  };
  rec.onerror = (e) => handlers.onError?.(dictationError(e?.error));
  rec.onend = () => handlers.onEnd?.();
  try {
    rec.start();
  } catch {
    handlers.onError?.('语音识别启动失败');
  }
  return () => {
    try {
      rec.stop();
    } catch {
      // already stopped
    }
  };
}

/** The text a speech engine should say for an answer: markup characters gone, at most 600 units. */
export function speechText(text: string): string {
  return cutText(collapseWs(String(text ?? '').replace(/[`*_#>|-]/g, ' ')).trim(), 600);
}

export function clampRate(rate: number | null | undefined): number {
  if (!rate || !Number.isFinite(rate)) return 1;
  return Math.min(2, Math.max(0.5, rate));
}

/** Queues `text` to be read aloud behind anything still being spoken. */
export function speak(text: string, rate?: number): void {
  if (!speechSynthesisSupported()) return;
  const said = speechText(text);
  if (!said) return;
  try {
    const u = new SpeechSynthesisUtterance(said);
    u.lang = 'zh-CN';
    u.rate = clampRate(rate);
    window.speechSynthesis.speak(u);
  } catch {
    // the synthesis facility failed; reading aloud is best effort
  }
}

// ------------------------------------------------------ dictation into a draft

export const DICTATION_LIMIT = 4000;

/** Joins dictated text to a draft: one space after a draft that does not end in white space. */
export function joinDictation(draft: string, dictated: string, limit = DICTATION_LIMIT): string {
  const sep = draft !== '' && dictated !== '' && !/\s$/.test(draft) ? ' ' : '';
  return cutText(draft + sep + dictated, limit);
}

/**
 * Merges the results of dictations into a draft. Each result carries the
 * whole text of its dictation so far, so the running text is shown in place:
 * every result replaces what the same dictation put there before, and the
 * words of one dictation stand in the draft once. When the user edits the
 * draft during a dictation, the edit is kept and only later words are added.
 * Calling it again with the same arguments gives the same draft.
 */
export function createDictationMerge(limit = DICTATION_LIMIT) {
  let id: unknown = undefined;
  let base = '';
  let skip = 0;
  let lastText = '';
  let lastOut: string | null = null;
  let lastIn: [string, string, unknown] | null = null;

  return (draft: string, text: string, dictationId: unknown): string => {
    if (lastIn && lastIn[0] === draft && lastIn[1] === text && lastIn[2] === dictationId && lastOut !== null) {
      return lastOut;
    }
    if (dictationId !== id || lastOut === null) {
      id = dictationId;
      base = draft;
      skip = 0;
    } else if (draft !== lastOut) {
      // edited since our last write: keep the edit, add only what comes after
      base = draft;
      skip = lastText.length;
    }
    const part = (text.startsWith(lastText.slice(0, skip)) ? text.slice(skip) : text).trimStart();
    const out = joinDictation(base, part, limit);
    lastText = text;
    lastIn = [draft, text, dictationId];
    lastOut = out;
    return out;
  };
}
