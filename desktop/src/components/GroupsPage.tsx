// The round-table groups page: the kernel's groups, a form that makes one from
// 2 to 6 sessions in a chosen speaking order, and one group's detail with its
// members' recent words, the round-table task and dissolving.
import { useEffect, useRef, useState, type DragEvent, type KeyboardEvent } from 'react';
import type { GroupInfo } from '@tidewright/shared/types';
import { useApp, useLatestApp } from '../state/store';
import { isImeComposing } from '../lib/ime';
import { sessionLabel } from '../lib/cockpit';
import {
  FAILURE,
  QUIET_SUFFIX,
  createProblem,
  dropAt,
  failureNotice,
  fmtCreated,
  memberNames,
  memberRecord,
  memberTitle,
  membersOf,
  moveBy,
  roundtableNotice,
  togglePick,
} from '../lib/groups';
import '../styles/pages/groups.css';

export { fmtCreated } from '../lib/groups';

/**
 * The order list's own drag type. The page reads only drags that carry it, so
 * nothing else dropped on the list (files, text, links) reorders it, and no
 * field or window takes a member for text.
 */
export const MEMBER_DRAG_TYPE = 'application/x-tidewright-member';

function carriesMember(e: DragEvent, dragIdx: number | null): boolean {
  return dragIdx !== null || Array.from(e.dataTransfer?.types ?? []).includes(MEMBER_DRAG_TYPE);
}

export function CreateGroup({ onDone }: { onDone: (group: GroupInfo | null) => void }) {
  const { sessions, createGroup } = useApp();
  const latest = useLatestApp();
  const [name, setName] = useState('');
  const [picked, setPicked] = useState<string[]>([]);
  const [dragIdx, setDragIdx] = useState<number | null>(null);
  const [notice, setNotice] = useState('');
  const [busy, setBusy] = useState(false);
  // Cleared when the form is cancelled or leaves the page: a creation
  // answered after that must not open the new group.
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const cancel = () => {
    live.current = false;
    onDone(null);
  };

  const submit = async () => {
    const problem = createProblem(name, picked);
    if (problem) {
      setNotice(problem);
      return;
    }
    setNotice('');
    setBusy(true);
    const group = await createGroup(name.trim(), picked);
    if (!live.current) return;
    setBusy(false);
    if (group) onDone(group);
    else setNotice(failureNotice(latest().groupsError, FAILURE.create));
  };

  const dragStart = (index: number) => (e: DragEvent) => {
    e.dataTransfer.setData(MEMBER_DRAG_TYPE, String(index));
    e.dataTransfer.effectAllowed = 'move';
    setDragIdx(index);
  };
  const dragOver = (e: DragEvent) => {
    if (!carriesMember(e, dragIdx)) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = 'move';
  };
  const drop = (index: number) => (e: DragEvent) => {
    if (!carriesMember(e, dragIdx)) return;
    e.preventDefault();
    const from = dragIdx ?? Number.parseInt(e.dataTransfer.getData(MEMBER_DRAG_TYPE), 10);
    setPicked((p) => dropAt(p, from, index));
    setDragIdx(null);
  };

  return (
    <div className="group-create">
      <div className="group-create-head">
        <h3 className="group-create-title">创建小组</h3>
        <button type="button" className="btn btn-ghost btn-sm" onClick={cancel}>
          取消
        </button>
      </div>
      <label className="field">
        <span className="field-label">小组名称</span>
        <input
          className="field-input"
          placeholder="例如：文档攻坚组"
          value={name}
          autoFocus
          onChange={(e) => setName(e.target.value)}
        />
      </label>
      <div className="field-label group-pick-label">选择成员（2-6 个会话，顺序 = 发言顺序）</div>
      {sessions.length === 0 ? (
        <p className="page-empty">还没有会话——先在首页发起任务。</p>
      ) : (
        <div className="group-pick">
          {sessions.map((s) => {
            const on = picked.includes(s.session_id);
            return (
              <button
                key={s.session_id}
                type="button"
                className={'group-pick-row lift' + (on ? ' picked' : '')}
                aria-pressed={on}
                onClick={() => setPicked((p) => togglePick(p, s.session_id))}
              >
                <span className="group-pick-check">{on ? '✓' : ''}</span>
                <span className="group-pick-title">{s.title || '未命名会话'}</span>
                <span className="group-pick-id mono">{sessionLabel(s.session_id)}</span>
              </button>
            );
          })}
        </div>
      )}
      {picked.length > 0 ? (
        <>
          <div className="field-label group-order-label">发言顺序（拖动或 ↑↓ 调整）</div>
          <ol className="group-order" aria-label="发言顺序">
            {picked.map((id, i) => (
              <li
                key={id}
                className={'group-order-item' + (dragIdx === i ? ' dragging' : '')}
                draggable
                onDragStart={dragStart(i)}
                onDragEnter={dragOver}
                onDragOver={dragOver}
                onDrop={drop(i)}
                onDragEnd={() => setDragIdx(null)}
              >
                <span className="group-order-num mono">{i + 1}</span>
                <span className="group-order-title">{memberTitle(sessions, id)}</span>
                <span className="group-order-acts">
                  <button
                    type="button"
                    className="btn btn-ghost btn-sm"
                    title="上移"
                    aria-label="上移"
                    onClick={() => setPicked((p) => moveBy(p, i, -1))}
                  >
                    ↑
                  </button>
                  <button
                    type="button"
                    className="btn btn-ghost btn-sm"
                    title="下移"
                    aria-label="下移"
                    onClick={() => setPicked((p) => moveBy(p, i, 1))}
                  >
                    ↓
                  </button>
                </span>
              </li>
            ))}
          </ol>
        </>
      ) : null}
      {notice ? <p className="group-notice">{notice}</p> : null}
      <button type="button" className="btn btn-primary" disabled={busy} onClick={() => void submit()}>
        创建小组
      </button>
    </div>
  );
}

export function GroupDetail({ group, onBack }: { group: GroupInfo; onBack: () => void }) {
  const { sessions, itemsBySession, deleteGroup, roundtable, loadGroups } = useApp();
  const latest = useLatestApp();
  const [task, setTask] = useState('');
  const [notice, setNotice] = useState('');
  const [busy, setBusy] = useState(false);

  // Dissolving asks nothing: the group holds no data of its own, only the sessions' order.
  const dissolve = async () => {
    setBusy(true);
    const ok = await deleteGroup(group.id);
    setBusy(false);
    if (ok) onBack();
    else setNotice(failureNotice(latest().groupsError, FAILURE.delete));
  };

  const send = async () => {
    const text = task.trim();
    if (text === '' || busy) return;
    setBusy(true);
    const turnIds = await roundtable(group.id, text);
    setBusy(false);
    if (turnIds) {
      setNotice(roundtableNotice(turnIds));
      setTask('');
      void loadGroups();
    } else {
      setNotice(failureNotice(latest().groupsError, FAILURE.roundtable));
    }
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== 'Enter' || isImeComposing(e)) return;
    e.preventDefault();
    void send();
  };

  return (
    <div className="group-detail">
      <div className="group-detail-head">
        <button type="button" className="btn btn-ghost btn-sm" onClick={onBack}>
          ← 返回列表
        </button>
        <div className="group-detail-title">
          <h3 className="group-detail-name">{group.name}</h3>
          <div className="group-meta">
            {membersOf(group).length} 成员 · 创建于 {fmtCreated(group.created_at)}
          </div>
        </div>
        <button
          type="button"
          className="btn btn-danger btn-sm"
          title="解散小组"
          disabled={busy}
          onClick={() => void dissolve()}
        >
          解散
        </button>
      </div>
      <div className="group-task-row">
        <span className="group-task-chevron" aria-hidden="true">
          ›
        </span>
        <input
          className="group-task-input"
          aria-label="圆桌任务"
          placeholder={`对「${group.name}」发任务，圆桌按序执行…`}
          value={task}
          onChange={(e) => setTask(e.target.value)}
          onKeyDown={onKeyDown}
        />
        <button type="button" className="btn btn-primary btn-sm" disabled={busy} onClick={() => void send()}>
          圆桌执行
        </button>
      </div>
      {notice ? <p className="group-notice">{notice}</p> : null}
      <div className="group-timeline">
        {membersOf(group).map((sid, i) => {
          const lines = memberRecord(itemsBySession[sid]);
          return (
            <section key={`${i}-${sid}`} className="group-seg">
              <div className="group-seg-head">
                <span className="group-seg-name">{memberTitle(sessions, sid)}</span>
                <span className="group-meta mono">{sessionLabel(sid)}</span>
              </div>
              {lines.length === 0 ? (
                <p className="group-seg-empty">该成员暂无发言记录。</p>
              ) : (
                lines.map((line) => (
                  <div key={line.key} className={'group-msg ' + line.kind}>
                    <span className="group-msg-role">{line.role}</span>
                    <span className="group-msg-text">{line.text}</span>
                  </div>
                ))
              )}
            </section>
          );
        })}
      </div>
    </div>
  );
}

export function GroupsPage() {
  const { groups, groupsError, sessions, loadGroups } = useApp();
  const [creating, setCreating] = useState(false);
  const [openId, setOpenId] = useState<string | null>(null);

  useEffect(() => {
    void loadGroups();
  }, []);

  // A group that has left the list (dissolved elsewhere, a failed reload) shows the list.
  const shown = openId !== null ? groups.find((g) => g.id === openId) : undefined;

  let body;
  if (shown) {
    body = <GroupDetail group={shown} onBack={() => setOpenId(null)} />;
  } else if (creating) {
    body = (
      <CreateGroup
        onDone={(group) => {
          setCreating(false);
          if (group) setOpenId(group.id);
        }}
      />
    );
  } else {
    body = (
      <>
        {groupsError ? (
          <p className="group-notice group-notice-quiet">
            {groupsError}
            {QUIET_SUFFIX}
          </p>
        ) : null}
        {groups.length === 0 ? (
          <p className="page-empty">还没有圆桌小组。创建一个：选 2-6 个会话、排好发言顺序，然后对小组发任务。</p>
        ) : (
          <div className="group-list">
            {groups.map((g) => (
              <button key={g.id} type="button" className="group-card lift" onClick={() => setOpenId(g.id)}>
                <span className="group-card-name">{g.name}</span>
                <span className="group-card-meta">
                  {membersOf(g).length} 成员 · {memberNames(sessions, membersOf(g))}
                </span>
                <span className="group-card-time mono">{fmtCreated(g.created_at)}</span>
              </button>
            ))}
          </div>
        )}
        <div>
          <button type="button" className="btn btn-primary" onClick={() => setCreating(true)}>
            创建小组
          </button>
        </div>
      </>
    );
  }

  return (
    <section className="page groups-page">
      <header className="page-head">
        <div>
          <h2>圆桌小组</h2>
          <p className="page-sub">把 2-6 个会话组成小组，按发言顺序共享讨论、圆桌执行任务</p>
        </div>
      </header>
      {body}
    </section>
  );
}
