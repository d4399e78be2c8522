// 快捷键: the quick-window combination, the send key, follow-up messages, and switching them all off.
import { Row, SaveBar, SectionCard, Seg, Switch, useSettings, useSliceDraft, type PanelProps, type SegOption } from '../shared';
import type { SettingsSlices } from '../../../lib/settings-schema';
import { resetShortcuts } from '../../../lib/preferences';
import { shortcutSupported } from '../../../lib/system';
import { ComboField } from './ComboField';

const SEND_KEYS: readonly SegOption<SettingsSlices['shortcuts']['send']>[] = [
  { value: 'enter', label: 'Enter' },
  { value: 'ctrl-enter', label: 'Ctrl+Enter' },
];
const FOLLOWUP_MODES: readonly SegOption<SettingsSlices['followup_mode']>[] = [
  { value: 'queue', label: '排队等待' },
  { value: 'steerable', label: '立即插入' },
];

export function ShortcutsPanel(_props: PanelProps) {
  const { save } = useSettings();
  const [shortcuts, setShortcuts] = useSliceDraft('shortcuts');
  const [followup, setFollowup] = useSliceDraft('followup_mode');

  return (
    <>
      <SectionCard title="快捷键">
        <p className="settings-hint">
          {shortcutSupported().global
            ? '全局快捷键，唤起/隐藏快捷输入小窗（留空表示禁用）。'
            : '当前环境无全局热键能力，快捷键仅在应用内生效（如实标注）。'}
        </p>
        <Row title="快捷呼出小窗" hint="全局快捷键，唤起/隐藏快捷输入小窗（留空表示禁用）">
          <ComboField field="quick_window" label="快捷呼出小窗" shortcuts={shortcuts} setShortcuts={setShortcuts} />
        </Row>
        <Row title="发送快捷键" hint="Enter 直接发送 / Ctrl+Enter 发送（Enter 换行）">
          <Seg ariaLabel="发送快捷键" value={shortcuts.send} options={SEND_KEYS} onChange={(send) => setShortcuts((s) => ({ ...s, send }))} />
        </Row>
        <Row
          title="跟进消息行为"
          hint="任务运行中发送跟进消息时：排队等待，或立即发送到当前任务（steerable）（config.followup_mode）"
        >
          <Seg ariaLabel="跟进消息行为" value={followup} options={FOLLOWUP_MODES} onChange={setFollowup} />
        </Row>
        <Row title="全部禁用" hint="停用所有快捷键（config.shortcuts.disabled）">
          <Switch label="全部禁用" checked={shortcuts.disabled} onChange={(on) => setShortcuts((s) => ({ ...s, disabled: on }))} />
        </Row>
      </SectionCard>
      <SaveBar label="保存快捷键设置" onSave={() => save({ shortcuts, followup_mode: followup }, '快捷键设置已保存')} />
      <div className="modal-actions">
        <button type="button" className="btn btn-ghost lift" onClick={() => setShortcuts(resetShortcuts)}>
          重置全部快捷键
        </button>
      </div>
    </>
  );
}
