// Small controls the management panels share: the step slider and a number
// field that keeps what is typed while it stores the number read from it.
import { useState, type ReactNode } from 'react';

/** A slider from 1 to 20 steps with its "每 N 步" reading. */
export function StepSlider({ value, onChange, label }: { value: number; onChange: (next: number) => void; label: string }) {
  return (
    <div className="slider-row">
      <input
        type="range"
        min={1}
        max={20}
        step={1}
        aria-label={label}
        value={value}
        onChange={(e) => onChange(Number(e.target.value))}
      />
      <span className="slider-value">{'每 ' + value + ' 步'}</span>
    </div>
  );
}

/**
 * A text field over a number: every change stores `parse` of the text, while
 * the field keeps showing what was typed until it loses focus (so that it can
 * be emptied on the way to a new number).
 */
export function NumberTextField({
  value,
  parse,
  onChange,
  label,
  className = 'field-input',
  placeholder,
}: {
  value: number;
  parse: (text: string) => number;
  onChange: (next: number) => void;
  label: string;
  className?: string;
  placeholder?: string;
}) {
  const [typed, setTyped] = useState<string | null>(null);
  return (
    <input
      className={className}
      inputMode="numeric"
      aria-label={label}
      placeholder={placeholder}
      value={typed ?? String(value)}
      onChange={(e) => {
        setTyped(e.target.value);
        onChange(parse(e.target.value));
      }}
      onBlur={() => setTyped(null)}
    />
  );
}

/** A label and its value in an `about-grid`; figures are set in the mono face. */
export function AboutRow({ label, value, mono = true }: { label: string; value: ReactNode; mono?: boolean }) {
  return (
    <div className="about-row">
      <span>{label}</span>
      <b className={mono ? 'mono num' : undefined}>{value}</b>
    </div>
  );
}
