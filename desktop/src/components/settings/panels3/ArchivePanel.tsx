// 已归档任务: the archived sessions, their search and the bulk actions.
import { useState } from 'react';
import { useApp } from '../../../state/store';
import { searchSessions, splitArchived, titleOf, workspaceCaption } from '../../../lib/archive';
import { Row, SectionCard, type PanelProps } from '../shared';

export function ArchivePanel({ flash }: PanelProps) {
  const { sessions, archivedIds, health, selectSession, deleteSession, archiveSession, unarchiveSession } = useApp();
  const [search, setSearch] = useState('');
  const { archived, active } = splitArchived(sessions, archivedIds);
  const shown = searchSessions(archived, search);

  const deleteAll = () => {
    if (archived.length === 0 || !window.confirm('删除全部 ' + archived.length + ' 个已归档任务？')) return;
    for (const s of archived) deleteSession(s.session_id);
    flash('已删除全部归档任务');
  };

  const archiveAll = () => {
    if (active.length === 0 || !window.confirm('批量归档 ' + active.length + ' 个任务？')) return;
    for (const s of active) archiveSession(s.session_id);
    flash('已批量归档');
  };

  return (
    <SectionCard title="已归档任务">
      <div className="hook-row">
        <input
          className="field-input"
          placeholder="搜索已归档任务"
          aria-label="搜索已归档任务"
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
        <button type="button" className="btn btn-ghost btn-sm lift" onClick={deleteAll}>
          删除全部
        </button>
        <button type="button" className="btn btn-ghost btn-sm lift" onClick={archiveAll}>
          批量归档全部任务
        </button>
      </div>
      {shown.length === 0 ? (
        <p className="settings-hint">暂无已归档任务。会话右键「归档对话」会出现在这里。</p>
      ) : (
        <>
          <div className="field-label archive-caption">{workspaceCaption(health?.workspace) + '（项目分组）'}</div>
          <div className="settings-list">
            {shown.map((s) => (
              <Row key={s.session_id} title={titleOf(s)}>
                <button type="button" className="btn btn-ghost btn-sm" onClick={() => selectSession(s.session_id)}>
                  打开
                </button>
                <button type="button" className="btn btn-ghost btn-sm" onClick={() => unarchiveSession(s.session_id)}>
                  恢复
                </button>
                <button type="button" className="btn btn-ghost btn-sm" onClick={() => deleteSession(s.session_id)}>
                  删除
                </button>
              </Row>
            ))}
          </div>
        </>
      )}
    </SectionCard>
  );
}
