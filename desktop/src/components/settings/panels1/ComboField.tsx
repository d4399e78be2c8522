// A key combination of the `shortcuts` slice: captured by pressing it, cleared, or set back to its default.
import type { Dispatch, SetStateAction } from 'react';
import { ShortcutField } from '../shared';
import { SHORTCUT_DEFAULTS, comboFromEvent, type SettingsSlices } from '../../../lib/settings-schema';

type Shortcuts = SettingsSlices['shortcuts'];

export function ComboField({
  field,
  label,
  shortcuts,
  setShortcuts,
}: {
  field: keyof typeof SHORTCUT_DEFAULTS;
  label: string;
  shortcuts: Shortcuts;
  setShortcuts: Dispatch<SetStateAction<Shortcuts>>;
}) {
  const set = (combo: string) => setShortcuts((s) => ({ ...s, [field]: combo }));
  return (
    <ShortcutField
      ariaLabel={label}
      value={shortcuts[field]}
      captureCombo={comboFromEvent}
      onChange={set}
      onClear={() => set('')}
      onReset={() => set(SHORTCUT_DEFAULTS[field])}
    />
  );
}
