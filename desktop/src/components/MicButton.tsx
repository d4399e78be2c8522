// The dictation button beside an input. Shown only when the voice settings
// switch dictation on.
import { useEffect, useRef, useState } from 'react';
import { useApp } from '../state/store';
import { nameWithShownText } from '../lib/accessible-name';
import {
  speechRecognitionSupported,
  startDictation,
  voicePrefsOf,
  UNSUPPORTED_DICTATION,
} from '../lib/voice';

export interface MicButtonProps {
  /**
   * Called with the whole text of the running dictation so far, whether it is
   * final, and an id that changes with every dictation (see
   * `createDictationMerge` for putting it into a draft).
   */
  onTranscript: (text: string, isFinal: boolean, dictationId: number) => void;
}

let dictationSeq = 0;

export function MicButton({ onTranscript }: MicButtonProps) {
  const { config } = useApp();
  const [listening, setListening] = useState(false);
  const [error, setError] = useState('');
  const stopRef = useRef<(() => void) | null>(null);
  // The dictation whose events count. A stopped recognizer still sends its
  // last words and its end, which count until the next dictation starts;
  // after that they would end the new one's listening state and mix into it.
  const currentRef = useRef(0);
  const onTranscriptRef = useRef(onTranscript);
  onTranscriptRef.current = onTranscript;

  // A running dictation stops when the button leaves the page.
  useEffect(() => () => stopRef.current?.(), []);

  // ...and when dictation is switched off, which takes the button away.
  const enabled = voicePrefsOf(config).input_enabled === true;
  useEffect(() => {
    if (enabled || !stopRef.current) return;
    stopRef.current();
    stopRef.current = null;
    setListening(false);
  }, [enabled]);

  if (!enabled) return null;

  const supported = speechRecognitionSupported();
  const title = !supported ? UNSUPPORTED_DICTATION : listening ? '停止听写' : '语音听写（中文）';

  const click = () => {
    if (listening) {
      stopRef.current?.();
      stopRef.current = null;
      setListening(false);
      return;
    }
    setError('');
    const id = ++dictationSeq;
    currentRef.current = id;
    const current = () => currentRef.current === id;
    let failed = false;
    setListening(true);
    const stop = startDictation({
      onResult: (text, isFinal) => {
        if (current()) onTranscriptRef.current(text, isFinal, id);
      },
      onEnd: () => {
        if (!current()) return;
        if (stopRef.current === stop) stopRef.current = null;
        setListening(false);
      },
      onError: (message) => {
        if (!current()) return;
        failed = true;
        setError(message);
        setListening(false);
      },
    });
    stopRef.current = failed ? null : stop;
  };

  return (
    <button
      type="button"
      className={'mic-btn lift' + (listening ? ' listening' : '')}
      aria-label={nameWithShownText(error, '语音听写')}
      title={title}
      disabled={!supported}
      onClick={click}
    >
      <svg viewBox="0 0 16 16" width="16" height="16" aria-hidden="true">
        <rect x="5.5" y="1.75" width="5" height="8.5" rx="2.5" fill="none" stroke="currentColor" strokeWidth="1.3" />
        <path
          d="M3.25 7.75a4.75 4.75 0 0 0 9.5 0M8 12.5v2"
          fill="none"
          stroke="currentColor"
          strokeWidth="1.3"
          strokeLinecap="round"
        />
      </svg>
      {error ? <span className="mic-error">{error}</span> : null}
    </button>
  );
}
