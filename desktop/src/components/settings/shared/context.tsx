// What every settings panel gets from the page: the configuration, whether it
// is loaded, the flash, and a save that reports what really happened.
import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
  type Dispatch,
  type KeyboardEvent,
  type ReactNode,
  type SetStateAction,
} from 'react';
import type { KernelConfig } from '@tidewright/shared/types';
import { useApp } from '../../../state/store';
import { isImeComposing } from '../../../lib/ime';
import { slice, type SettingsSlices, type SliceKey } from '../../../lib/settings-schema';

/** What the page hands every panel. */
export interface PanelProps {
  /** Shows a short confirmation or failure text in the top bar. */
  flash: (message: string) => void;
}

export interface SettingsApi {
  /** The kernel's configuration; null until it has been loaded. */
  config: KernelConfig | null;
  /** Whether a configuration is loaded; saves wait for it. */
  loaded: boolean;
  flash: (message: string) => void;
  /**
   * Sends `patch` (whole top-level keys) through the store and flashes `done`
   * when the kernel took it, else "保存失败：" and the failure's message.
   * While no configuration is loaded nothing is sent (a patch built from the
   * defaults would replace the kernel's stored values) and the flash says so.
   * Resolves to whether the patch was saved. `undone` leads the flash of a
   * save that did not happen, for an action that took place all the same.
   */
  save: (patch: Record<string, unknown>, done: string, undone?: string) => Promise<boolean>;
}

export const FLASH_MS = 1800;
export const NOT_LOADED_TEXT = '尚未载入内核配置：这里显示的是默认值，载入后才能保存。';
export const NOT_LOADED_FLASH = '尚未载入内核配置，未保存';
/** Ends the flash of a control that changed only a draft: nothing was saved yet. */
export const DRAFT_NOTE = '；保存后生效';

/** The flash of a failed save: the failure's own message, or a fallback when it carries none. */
export function saveFailedText(error: string): string {
  return '保存失败：' + (error || '内核未接受修改');
}

/**
 * The flash text and its setter. Each flash shows for `ms` from its own
 * start, also when it replaces one still showing; `seq` counts flashes so
 * that a repeated text can play its entrance again.
 */
export function useFlash(ms = FLASH_MS): { text: string; seq: number; flash: (message: string) => void } {
  const [state, setState] = useState({ text: '', seq: 0 });
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      clearTimeout(timer.current);
    };
  }, []);
  const flash = useCallback(
    (message: string) => {
      if (!mounted.current) return;
      clearTimeout(timer.current);
      setState((s) => ({ text: message, seq: s.seq + 1 }));
      timer.current = setTimeout(() => setState((s) => ({ ...s, text: '' })), ms);
    },
    [ms],
  );
  return { text: state.text, seq: state.seq, flash };
}

export const SettingsContext = createContext<SettingsApi | null>(null);

/** Provides the settings API over the store; the page wraps its panels in it. */
export function SettingsProvider({ flash, children }: { flash: (message: string) => void; children?: ReactNode }) {
  const { config, saveConfigResult } = useApp();
  const api = useMemo<SettingsApi>(
    () => ({
      config,
      loaded: config !== null,
      flash,
      save: async (patch, done, undone = '') => {
        if (config === null) {
          flash(undone + NOT_LOADED_FLASH);
          return false;
        }
        const result = await saveConfigResult(patch);
        flash(result.ok ? done : undone + saveFailedText(result.error));
        return result.ok;
      },
    }),
    [config, flash, saveConfigResult],
  );
  return <SettingsContext.Provider value={api}>{children}</SettingsContext.Provider>;
}

export function useSettings(): SettingsApi {
  const api = useContext(SettingsContext);
  if (!api) throw new Error('useSettings must be used inside SettingsProvider');
  return api;
}

/**
 * A panel's local draft, read from the configuration when the panel mounts
 * and read again whenever the store's configuration changes (after any
 * `config/get` or successful `config/set`); unsaved edits are then dropped.
 */
export function useDraft<T>(read: (config: KernelConfig | null) => T): [T, Dispatch<SetStateAction<T>>] {
  const { config } = useSettings();
  const [state, setState] = useState(() => ({ from: config, draft: read(config) }));
  let current = state;
  if (state.from !== config) {
    current = { from: config, draft: read(config) };
    setState(current);
  }
  const setDraft = useCallback<Dispatch<SetStateAction<T>>>(
    (next) =>
      setState((s) => ({
        ...s,
        draft: typeof next === 'function' ? (next as (prev: T) => T)(s.draft) : next,
      })),
    [],
  );
  return [current.draft, setDraft];
}

/** `useDraft` of one slice of the schema, defaults filled in. */
export function useSliceDraft<K extends SliceKey>(key: K): [SettingsSlices[K], Dispatch<SetStateAction<SettingsSlices[K]>>] {
  return useDraft((config) => slice(config, key));
}

/**
 * A key handler that runs `action` on Enter, except while an input method is
 * composing (its Enter confirms a candidate).
 */
export function onEnter(action: () => void): (e: KeyboardEvent) => void {
  return (e) => {
    if (e.key !== 'Enter' || isImeComposing(e)) return;
    e.preventDefault();
    action();
  };
}
