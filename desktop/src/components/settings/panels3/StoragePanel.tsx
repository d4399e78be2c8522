// 存储空间: estimates of the local data, the clean-up rules and the clean-ups.
import { useEffect, useState } from 'react';
import { useApp } from '../../../state/store';
import { slice, type SettingsSlices } from '../../../lib/settings-schema';
import { messageCount, storageBars } from '../../../lib/storage-estimates';
import { wholeOr } from '../../../lib/number-text';
import { Row, SaveBar, SectionCard, useSettings, type PanelProps } from '../shared';
import { AboutRow, NumberTextField } from './fields';

type Cleanup = SettingsSlices['auto_cleanup'];

const RULES: readonly { field: keyof Cleanup; title: string; hint: string; fallback: number }[] = [
  { field: 'backup_days', title: '备份保留天数', hint: '超过天数的备份自动清理（config.auto_cleanup.backup_days）', fallback: 30 },
  { field: 'cache_days', title: '缓存保留天数', hint: 'web_fetch 等缓存超过天数自动清理（config.auto_cleanup.cache_days）', fallback: 7 },
  { field: 'screenshot_cache_mb', title: '截图缓存上限', hint: '单位 MB，超限自动清理（config.auto_cleanup.screenshot_cache_mb）', fallback: 200 },
];

export function StoragePanel(_props: PanelProps) {
  const { config, save, flash } = useSettings();
  const { health, memory, loadMemory, sessions, skills, loadSkills, archivedIds, deleteSession, rpcCall } = useApp();
  // The rules are read once, when the panel mounts; a configuration that only
  // arrives later is read then, so that a save never sends the defaults over it.
  const [cleanup, setCleanup] = useState<{ read: boolean; value: Cleanup }>(() => ({
    read: config !== null,
    value: slice(config, 'auto_cleanup'),
  }));
  if (!cleanup.read && config !== null) setCleanup({ read: true, value: slice(config, 'auto_cleanup') });
  const [cacheBytes, setCacheBytes] = useState<number | null>(null);
  const [clearing, setClearing] = useState(false);

  useEffect(() => {
    void loadMemory();
    // The skills estimate counts the kernel's skills, which no other page may have loaded yet.
    void loadSkills();
  }, [loadMemory, loadSkills]);

  const bars = storageBars({ memory, sessions, skillCount: skills.length, cacheBytes });
  const messages = messageCount(sessions);
  // The kernel's count when it gave one, else the items loaded here.
  const memoryCount = health?.memory?.count ?? memory.length;

  const clearCache = async () => {
    setClearing(true);
    const answer = await rpcCall('browser/clear_cache', {});
    setClearing(false);
    setCacheBytes(0);
    flash(answer.ok ? '缓存已清理' : '清理失败：' + (answer.error || '内核未提供 browser/clear_cache'));
  };

  const clearArchived = () => {
    for (const id of archivedIds) deleteSession(id);
    flash('已清空归档会话');
  };

  const clearEpisodic = () => {
    const episodic = memory.filter((m) => m.type === 'episodic');
    for (const item of episodic) void rpcCall('memory/forget', { id: item.id });
    flash('已清理 ' + episodic.length + ' 条 episodic 记忆');
  };

  const setRule = (field: keyof Cleanup, value: number) =>
    setCleanup((c) => ({ ...c, value: { ...c.value, [field]: value } }));

  return (
    <>
      <SectionCard title="存储空间">
        <div className="storage-bars">
          {bars.map((bar) => (
            <div key={bar.label} className="storage-bar-row">
              <span className="storage-bar-label">{bar.label}</span>
              <span className="storage-bar-track">
                <i style={{ width: bar.percent + '%', background: `var(${bar.color})` }} />
              </span>
              <span className="storage-bar-value mono num">{bar.value}</span>
            </div>
          ))}
        </div>
        <div className="about-grid">
          <AboutRow label="记忆" value={memoryCount + ' 条'} />
          <AboutRow label="会话" value={sessions.length + ' 个 · ' + messages + ' 条消息'} />
          <AboutRow label="技能" value={skills.length + ' 个'} />
          <AboutRow label="归档" value={archivedIds.length + ' 个'} />
          <AboutRow label="本地数据目录" value="~/.tidewright/" />
        </div>
      </SectionCard>

      <SectionCard title="自动清理规则">
        {RULES.map((rule) => (
          <Row key={rule.field} title={rule.title} hint={rule.hint}>
            <NumberTextField
              className="field-input mono storage-rule-input"
              label={rule.title}
              value={cleanup.value[rule.field]}
              parse={(text) => wholeOr(text, rule.fallback)}
              onChange={(value) => setRule(rule.field, value)}
            />
          </Row>
        ))}
      </SectionCard>

      <SectionCard title="立即清理">
        <div className="settings-actions">
          <button type="button" className="btn btn-ghost lift" disabled={clearing} onClick={() => void clearCache()}>
            清理缓存
          </button>
          <button type="button" className="btn btn-ghost lift" onClick={clearArchived}>
            {'清理归档会话（' + archivedIds.length + ' 个）'}
          </button>
          <button type="button" className="btn btn-ghost lift" onClick={clearEpisodic}>
            清理 episodic 记忆
          </button>
        </div>
        <SaveBar label="保存自动清理规则" onSave={() => save({ auto_cleanup: cleanup.value }, '自动清理规则已保存')} />
      </SectionCard>
    </>
  );
}
