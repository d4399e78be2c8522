// A field that records a key combination by pressing it.
import { useEffect, useRef, useState } from 'react';
import { comboFromEvent, isModifierKey } from '../../../lib/settings-schema';
import { isImeComposing } from '../../../lib/ime';

export interface ShortcutFieldProps {
  value: string;
  onChange: (combo: string) => void;
  onClear: () => void;
  onReset: () => void;
  /** Turns the captured key press into its text; `comboFromEvent` unless given. */
  captureCombo?: (e: KeyboardEvent) => string;
  /** Names the capture button (followed by what it shows). */
  ariaLabel?: string;
}

/**
 * While capturing, the field takes every key press on the window before
 * anything else and keeps it: the application's own shortcuts (Ctrl+K,
 * Ctrl+N, Escape) do not act, so that they can be recorded. Modifier keys
 * alone wait for the key they modify. A press of the mouse elsewhere ends
 * capturing, so that keys typed into another field are not taken.
 */
export function ShortcutField({ value, onChange, onClear, onReset, captureCombo = comboFromEvent, ariaLabel }: ShortcutFieldProps) {
  const [capturing, setCapturing] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const shown = capturing ? '按下快捷键…' : value || '未设置';
  const latest = useRef({ onChange, captureCombo });
  latest.current = { onChange, captureCombo };

  useEffect(() => {
    if (!capturing) return;
    const onKey = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopImmediatePropagation();
      if (isModifierKey(e.key) || isImeComposing({ keyCode: e.keyCode, nativeEvent: e })) return;
      setCapturing(false);
      latest.current.onChange(latest.current.captureCombo(e));
    };
    const onPress = (e: MouseEvent) => {
      if (e.target instanceof Node && button.current?.contains(e.target)) return;
      setCapturing(false);
    };
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('mousedown', onPress, true);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('mousedown', onPress, true);
    };
  }, [capturing]);

  return (
    <div className="shortcut-field">
      <button
        ref={button}
        type="button"
        className={'field-input mono shortcut-capture' + (capturing ? ' capturing' : '')}
        aria-label={ariaLabel ? `${ariaLabel}：${shown}` : undefined}
        aria-pressed={capturing}
        onClick={() => {
          button.current?.focus();
          setCapturing(true);
        }}
      >
        {shown}
      </button>
      <button type="button" className="btn btn-ghost btn-sm" title="清除快捷键" onClick={onClear}>
        清除
      </button>
      <button type="button" className="btn btn-ghost btn-sm" title="恢复默认" onClick={onReset}>
        默认
      </button>
    </div>
  );
}
