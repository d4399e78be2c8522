// A themed dropdown that stands in for a native select.
import { useEffect, useRef, useState, type RefObject } from 'react';
import { isImeComposing } from '../lib/ime';
import { nameWithShownText } from '../lib/accessible-name';

export interface MenuOption<T extends string = string> {
  value: T;
  label: string;
  hint?: string;
}

export interface MenuSelectProps<T extends string = string> {
  value: T;
  options: readonly MenuOption<T>[];
  onChange: (value: T) => void;
  ariaLabel: string;
  title?: string;
  className?: string;
  /** The control's width in px; its natural width when absent. */
  width?: number;
}

/**
 * While `open`: a mouse press outside `wrap` or Escape calls `close`; any
 * other key goes to `onKey`. Keys an input method takes are left to it.
 * Listens on the whole window.
 */
export function usePopupDismiss(
  open: boolean,
  wrap: RefObject<HTMLElement>,
  close: () => void,
  onKey?: (e: KeyboardEvent) => void,
) {
  const latest = useRef({ close, onKey });
  latest.current = { close, onKey };
  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      const el = wrap.current;
      if (el && e.target instanceof Node && el.contains(e.target)) return;
      latest.current.close();
    };
    const onKeyDown = (e: KeyboardEvent) => {
      if (isImeComposing(e)) return;
      if (e.key === 'Escape') latest.current.close();
      else latest.current.onKey?.(e);
    };
    window.addEventListener('mousedown', onDown);
    window.addEventListener('keydown', onKeyDown);
    return () => {
      window.removeEventListener('mousedown', onDown);
      window.removeEventListener('keydown', onKeyDown);
    };
  }, [open, wrap]);
}

export function MenuCaret() {
  return (
    <svg className="menu-select-caret" viewBox="0 0 12 12" width="10" height="10" aria-hidden="true">
      <path d="M2.5 4.5 6 8l3.5-3.5" fill="none" stroke="currentColor" strokeWidth="1.5" strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}

export function MenuTick() {
  return (
    <svg viewBox="0 0 14 14" width="14" height="14" aria-hidden="true">
      <path d="M3 7.4 5.8 10 11 4.2" fill="none" stroke="currentColor" strokeWidth="1.6" strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}

/** The option after or before the current one, clamped; from no place both give the first. */
export function stepOption<T extends string>(options: readonly MenuOption<T>[], value: T, dir: 1 | -1): T | undefined {
  if (options.length === 0) return undefined;
  const at = options.findIndex((o) => o.value === value);
  if (at < 0) return options[0].value;
  return options[Math.min(options.length - 1, Math.max(0, at + dir))].value;
}

export function MenuSelect<T extends string = string>({
  value,
  options,
  onChange,
  ariaLabel,
  title,
  className,
  width,
}: MenuSelectProps<T>) {
  const [open, setOpen] = useState(false);
  const wrapRef = useRef<HTMLDivElement>(null);
  const current = options.find((o) => o.value === value) ?? options[0];

  usePopupDismiss(open, wrapRef, () => setOpen(false), (e) => {
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
    e.preventDefault();
    const next = stepOption(options, value, e.key === 'ArrowDown' ? 1 : -1);
    if (next !== undefined) onChange(next);
  });

  return (
    <div
      className={'menu-select' + (className ? ' ' + className : '')}
      ref={wrapRef}
      style={width !== undefined ? { width } : undefined}
    >
      <button
        type="button"
        className={'menu-select-btn' + (open ? ' open' : '')}
        title={title ?? ariaLabel}
        aria-label={nameWithShownText(current?.label ?? '', ariaLabel)}
        aria-haspopup="listbox"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      >
        {current ? <span className="menu-select-value">{current.label}</span> : null}
        {current ? <MenuCaret /> : null}
      </button>
      {open ? (
        <div className="menu-select-pop" role="listbox" aria-label={ariaLabel}>
          {options.map((o) => {
            const on = current !== undefined && o.value === current.value;
            return (
              <button
                key={o.value}
                type="button"
                role="option"
                aria-selected={on}
                className={'menu-select-item' + (on ? ' on' : '')}
                onClick={() => {
                  onChange(o.value);
                  setOpen(false);
                }}
              >
                <span className="menu-select-check">{on ? <MenuTick /> : null}</span>
                <span className="menu-select-item-label">
                  {o.label}
                  {o.hint ? <span className="menu-select-item-hint">{o.hint}</span> : null}
                </span>
              </button>
            );
          })}
        </div>
      ) : null}
    </div>
  );
}
