/*
 * The settings panels' shared controls and the API through which a panel
 * reads, edits and saves the kernel's configuration.
 *
 * A panel is a component of `PanelProps` (`flash`), rendered by
 * `SettingsPage` inside a `SettingsProvider`. It reads what it needs with
 * `useSettings()`:
 *   - `config`: the store's configuration, null until loaded;
 *   - `loaded`: false while no configuration is loaded. The page then says so
 *     above the panel, `SaveBar` is disabled and `save` refuses: a save built
 *     from the defaults would replace the kernel's stored keys. A control that
 *     saves at once (a mode card, a pipeline choice) simply calls `save`;
 *   - `save(patch, done)`: sends whole top-level keys through the store's
 *     `saveConfigResult` and flashes `done` only when the kernel took the
 *     patch, else "保存失败：" and the failure's message. It resolves to
 *     whether the patch was saved; hand its promise to `SaveBar`'s `onSave`
 *     so that the button waits for it;
 *   - `flash(message)`: a text in the top bar for 1.8 s from its own start.
 *
 * Drafts: `useSliceDraft('general')` gives a slice of the schema with its
 * defaults, `useDraft(config => ...)` any other value (`mode`, `user_name`).
 * Both are read again whenever the store's configuration changes, dropping
 * unsaved edits.
 *
 *   const [general, setGeneral] = useSliceDraft('general');
 *   const { save } = useSettings();
 *   <SaveBar label="保存通用设置" onSave={() => save({ general }, '通用设置已保存')} />
 *
 * A control that changes only a draft never says "设置已保存": end its flash
 * with `DRAFT_NOTE`. A field that acts on Enter takes `onKeyDown={onEnter(...)}`,
 * which leaves an input method's Enter alone. Operations through `rpcCall`
 * flash their own success or failure texts, with the error's message.
 */
export {
  DRAFT_NOTE,
  FLASH_MS,
  NOT_LOADED_FLASH,
  NOT_LOADED_TEXT,
  SettingsContext,
  SettingsProvider,
  onEnter,
  saveFailedText,
  useDraft,
  useFlash,
  useSettings,
  useSliceDraft,
  type PanelProps,
  type SettingsApi,
} from './context';
export { ColorField, Field, Row, SaveBar, SectionCard, Seg, SettingRow, StyledSelect, Switch, type SegOption } from './controls';
export { ShortcutField, type ShortcutFieldProps } from './ShortcutField';
