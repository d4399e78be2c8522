// 工作树: the worktree base directory and the kernel's git worktrees.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useApp } from '../../../state/store';
import { directoryPickerSupported, pickDirectory } from '../../../lib/system';
import { filterWorktrees, worktreesOf, type WorktreeEntry, type WorktreeFilter } from '../../../lib/worktrees';
import { onEnter, Row, SaveBar, SectionCard, Seg, useSettings, useSliceDraft, type PanelProps, type SegOption } from '../shared';

const TIME_FILTERS: readonly SegOption<WorktreeFilter>[] = [
  { value: 'all', label: '全部' },
  { value: 'recent', label: '近 7 天' },
  { value: 'older', label: '更早' },
];

export function WorktreePanel(_props: PanelProps) {
  const { save, flash } = useSettings();
  const { rpcCall } = useApp();
  const [worktree, setWorktree] = useSliceDraft('worktree');
  const [list, setList] = useState<WorktreeEntry[]>([]);
  const [filter, setFilter] = useState<WorktreeFilter>('all');
  const [search, setSearch] = useState('');
  const [branch, setBranch] = useState('');
  const [busy, setBusy] = useState(false);
  // The guard itself: the button's disabled state does not hold Enter back,
  // and two quick presses may both come before the busy state is drawn.
  const creating = useRef(false);

  const loadList = useCallback(async () => {
    const answer = await rpcCall('worktree/list', {});
    setList(answer.ok ? worktreesOf(answer.result) : []);
  }, [rpcCall]);

  useEffect(() => {
    void loadList();
  }, [loadList]);

  const chooseFolder = async () => {
    if (!directoryPickerSupported()) {
      flash('此环境无法选择文件夹，请直接输入路径');
      return;
    }
    const name = await pickDirectory();
    if (name) setWorktree((w) => ({ ...w, base_dir: name }));
  };

  const remove = async (entry: WorktreeEntry) => {
    if (!window.confirm('移除工作树并删除本地分支「' + entry.branch + '」？')) return;
    const answer = await rpcCall('worktree/remove', { path: entry.path, delete_branch: true });
    flash(answer.ok ? '工作树已移除' : '移除失败：' + (answer.error || '内核未提供 worktree/remove'));
    await loadList();
  };

  const create = async () => {
    if (creating.current) return;
    const name = branch.trim();
    if (name === '') {
      flash('请输入分支名');
      return;
    }
    const baseDir = worktree.base_dir.trim();
    creating.current = true;
    setBusy(true);
    const answer = await rpcCall('worktree/create', baseDir ? { branch: name, base_dir: baseDir } : { branch: name });
    creating.current = false;
    setBusy(false);
    flash(answer.ok ? '工作树已创建' : '创建失败：' + (answer.error || '内核未提供 worktree/create'));
    if (!answer.ok) return;
    setBranch('');
    await loadList();
  };

  const shown = filterWorktrees(list, filter, search, Date.now());

  return (
    <>
      <SectionCard title="工作树">
        <Row title="基准目录" hint="git worktree 基准目录（config.worktree.base_dir），留空使用内核默认工作区">
          <input
            className="field-input mono"
            aria-label="基准目录"
            placeholder="例如 D:/work/monorepo"
            value={worktree.base_dir}
            onChange={(e) => setWorktree((w) => ({ ...w, base_dir: e.target.value }))}
          />
          <button type="button" className="btn btn-ghost btn-sm lift" onClick={() => void chooseFolder()}>
            选择文件夹
          </button>
        </Row>
      </SectionCard>

      <SectionCard title="管理工作树">
        <div className="hook-row">
          <Seg value={filter} options={TIME_FILTERS} onChange={setFilter} ariaLabel="时间筛选" />
          <input
            className="field-input"
            placeholder="搜索分支"
            aria-label="搜索分支"
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
        </div>
        {shown.length === 0 ? (
          <p className="settings-hint">暂无工作树（内核未返回列表时为空；worktree/list 契约并行开发中）。</p>
        ) : (
          <div className="settings-list">
            {shown.map((entry) => (
              <Row key={entry.path} title={entry.branch} hint={<span className="field-dim mono">{entry.path}</span>}>
                <button type="button" className="btn btn-ghost btn-sm" onClick={() => void remove(entry)}>
                  移除
                </button>
              </Row>
            ))}
          </div>
        )}
        <div className="hook-row">
          <input
            className="field-input mono"
            placeholder="新工作树分支名"
            aria-label="新工作树分支名"
            value={branch}
            onChange={(e) => setBranch(e.target.value)}
            onKeyDown={onEnter(() => void create())}
          />
          <button type="button" className="btn btn-primary btn-sm lift" disabled={busy} onClick={() => void create()}>
            新建工作树
          </button>
        </div>
        <SaveBar
          label="保存工作树设置"
          onSave={() => save({ worktree: { base_dir: worktree.base_dir.trim() } }, '工作树设置已保存')}
        />
      </SectionCard>
    </>
  );
}
