// The controls that every settings panel is built from.
import { useContext, useState, type ReactNode } from 'react';
import { MenuSelect, type MenuOption } from '../../MenuSelect';
import { SettingsContext, NOT_LOADED_TEXT } from './context';

export interface SegOption<T extends string> {
  value: T;
  label: string;
  /** Shown as the option's tooltip. */
  hint?: string;
}

/** A segmented radio group; a click reports its option, also the selected one. */
export function Seg<T extends string>({
  value,
  options,
  onChange,
  ariaLabel,
}: {
  value: T;
  options: readonly SegOption<T>[];
  onChange: (value: T) => void;
  ariaLabel: string;
}) {
  return (
    <div className="seg-control" role="radiogroup" aria-label={ariaLabel}>
      {options.map((o) => {
        const active = o.value === value;
        return (
          <button
            key={o.value}
            type="button"
            role="radio"
            aria-checked={active}
            className={'seg-item' + (active ? ' active' : '')}
            title={o.hint}
            onClick={() => onChange(o.value)}
          >
            {o.label}
          </button>
        );
      })}
    </div>
  );
}

/** An on/off switch; a click reports the opposite state. */
export function Switch({ checked, onChange, label }: { checked: boolean; onChange: (next: boolean) => void; label: string }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      className={'switch' + (checked ? ' on' : '')}
      onClick={() => onChange(!checked)}
    >
      <span className="switch-knob" />
    </button>
  );
}

/** A setting: its title and hint on the left, its control on the right. */
export function Row({ title, hint, children }: { title: ReactNode; hint?: ReactNode; children?: ReactNode }) {
  return (
    <div className="setting-row">
      <div className="setting-row-text">
        <div className="setting-row-title">{title}</div>
        {hint ? <div className="setting-row-hint">{hint}</div> : null}
      </div>
      <div className="setting-row-control">{children}</div>
    </div>
  );
}

export { Row as SettingRow };

/** A titled section; its content sits in a card unless `bare`. */
export function SectionCard({ title, bare, children }: { title: ReactNode; bare?: boolean; children?: ReactNode }) {
  return (
    <section className={'settings-group' + (bare ? ' bare' : '')}>
      <h3 className="settings-group-title">{title}</h3>
      {bare ? children : <div className="settings-group-card">{children}</div>}
    </section>
  );
}

/**
 * The panel's save button. It waits while no configuration is loaded, and
 * while the save that `onSave` answers (when it answers a promise) runs.
 */
export function SaveBar({ onSave, label = '保存设置' }: { onSave: () => unknown; label?: string }) {
  const loaded = useContext(SettingsContext)?.loaded ?? true;
  const [busy, setBusy] = useState(false);
  const click = () => {
    const running = onSave();
    if (running instanceof Promise) {
      setBusy(true);
      void running.finally(() => setBusy(false));
    }
  };
  return (
    <div className="modal-actions">
      <button
        type="button"
        className="btn btn-primary lift"
        disabled={!loaded || busy}
        title={loaded ? undefined : NOT_LOADED_TEXT}
        onClick={click}
      >
        {label}
      </button>
    </div>
  );
}

/** A captioned field: the caption, the hint when there is one, then the control. */
export function Field({ label, hint, children }: { label: ReactNode; hint?: ReactNode; children?: ReactNode }) {
  return (
    <label className="field">
      <span className="field-label">{label}</span>
      {hint ? <span className="field-dim">{hint}</span> : null}
      {children}
    </label>
  );
}

const HEX6 = /^#[0-9a-fA-F]{6}$/;

/**
 * A colour picker beside its text. Both report every change unvalidated;
 * the picker, which only takes full colours, shows black for any other text.
 */
export function ColorField({ value, onChange, label }: { value: string; onChange: (next: string) => void; label: string }) {
  return (
    <label className="color-field">
      <span className="field-label">{label}</span>
      <input
        type="color"
        aria-label={label + ' 取色'}
        value={HEX6.test(value) ? value.toLowerCase() : '#000000'}
        onChange={(e) => onChange(e.target.value)}
      />
      <input
        className="field-input mono"
        aria-label={label}
        spellCheck={false}
        value={value}
        onChange={(e) => onChange(e.target.value)}
      />
    </label>
  );
}

/**
 * The settings area's themed drop-down: the shared menu select, of a fixed
 * width when one is given.
 */
export function StyledSelect<T extends string>({
  value,
  options,
  onChange,
  ariaLabel,
  width,
}: {
  value: T;
  options: readonly MenuOption<T>[];
  onChange: (value: T) => void;
  ariaLabel: string;
  width?: number;
}) {
  return <MenuSelect value={value} options={options} onChange={onChange} ariaLabel={ariaLabel} width={width} />;
}
