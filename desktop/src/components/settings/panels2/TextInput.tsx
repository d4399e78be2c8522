// The plain text field of the plug-in panels: its text in, every change out.
import type { InputHTMLAttributes } from 'react';

type Passed = Omit<InputHTMLAttributes<HTMLInputElement>, 'value' | 'onChange' | 'className'>;

export interface TextInputProps extends Passed {
  value: string;
  onChange: (text: string) => void;
  /** The accessible name. */
  label: string;
  /** Monospaced, for ids, commands and addresses; no spelling marks. */
  mono?: boolean;
}

export function TextInput({ value, onChange, label, mono, ...rest }: TextInputProps) {
  return (
    <input
      className={mono ? 'field-input mono' : 'field-input'}
      aria-label={label}
      spellCheck={mono ? false : undefined}
      value={value}
      onChange={(e) => onChange(e.target.value)}
      {...rest}
    />
  );
}
