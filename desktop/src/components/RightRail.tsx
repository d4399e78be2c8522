// The right column: recent sessions with their running state, and the plan
// progress and tool/skill activity of the active (else the first) session.
import { useState, type ReactNode } from 'react';
import { useApp, type ChatItem } from '../state/store';

type PlanStepData = Extract<ChatItem, { kind: 'plan' }>['plan']['steps'][number];

export const RAIL_TASKS = 6;
const AGENT_SCAN = 12;
const AGENT_ROWS = 8;

/** The steps of the last plan in a transcript, or null without one. */
export function lastPlanSteps(items: ChatItem[]): PlanStepData[] | null {
  for (let i = items.length - 1; i >= 0; i--) {
    const it = items[i];
    if (it.kind === 'plan') return it.plan.steps;
  }
  return null;
}

/** Tool and skill rows among the last 12 items, at most 8. */
export function agentRows(items: ChatItem[]): { id: string; label: string }[] {
  const rows: { id: string; label: string }[] = [];
  for (const it of items.slice(-AGENT_SCAN)) {
    if (it.kind === 'tool') rows.push({ id: it.id, label: it.card.tool || '工具任务' });
    else if (it.kind === 'skill') rows.push({ id: it.id, label: it.skill.skillName || '技能任务' });
  }
  return rows.slice(0, AGENT_ROWS);
}

function FilledCheck() {
  return (
    <svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true">
      <circle cx="8" cy="8" r="7" fill="currentColor" />
      <path className="rail-tick" d="M4.8 8.2l2.1 2.1 4.3-4.4" fill="none" stroke="#fff" strokeWidth="1.6" strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}

function HollowCircle() {
  return (
    <svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true">
      <circle cx="8" cy="8" r="6.3" fill="none" stroke="currentColor" strokeWidth="1.4" />
    </svg>
  );
}

function Chevron() {
  return (
    <svg viewBox="0 0 16 16" width="12" height="12" aria-hidden="true">
      <path d="M4 6l4 4 4-4" fill="none" stroke="currentColor" strokeWidth="1.5" strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}

function Section(props: { label: string; open: boolean; onToggle: () => void; children: ReactNode }) {
  return (
    <section className="rail-section">
      <button type="button" className="rail-section-head" aria-expanded={props.open} onClick={props.onToggle}>
        <span>{props.label}</span>
        <span className={'rail-chevron' + (props.open ? ' open' : '')}>
          <Chevron />
        </span>
      </button>
      {props.open ? props.children : null}
    </section>
  );
}

export function RightRail() {
  const { sessions, archivedIds, activeSessionId, itemsBySession, runningBySession, selectSession } = useApp();
  const [open, setOpen] = useState({ tasks: true, plan: true, agents: true });
  const flip = (k: keyof typeof open) => () => setOpen((o) => ({ ...o, [k]: !o[k] }));

  const archived = new Set(archivedIds);
  const tasks = sessions.filter((s) => !archived.has(s.session_id)).slice(0, RAIL_TASKS);
  const runningCount = tasks.filter((s) => runningBySession[s.session_id]).length;

  const focusId = activeSessionId ?? sessions[0]?.session_id ?? null;
  const items = focusId ? (itemsBySession[focusId] ?? []) : [];
  const steps = focusId ? lastPlanSteps(items) : null;
  const agents = agentRows(items);

  return (
    <aside className="right-rail" aria-label="后台活动">
      <div className="rail-scroll">
        <Section label={runningCount > 0 ? `后台任务 · ${runningCount}` : '后台任务'} open={open.tasks} onToggle={flip('tasks')}>
          {tasks.length === 0 ? (
            <div className="rail-empty">暂无后台任务</div>
          ) : (
            <ul className="rail-list">
              {tasks.map((s) => {
                const title = s.title || '未命名会话';
                const run = !!runningBySession[s.session_id];
                return (
                  <li key={s.session_id}>
                    <button type="button" className="rail-task" title={title} onClick={() => selectSession(s.session_id)}>
                      <span className="rail-task-title">{title}</span>
                      <span className={'rail-dot ' + (run ? 'run' : 'idle')} title={run ? '运行中' : '空闲'} />
                    </button>
                  </li>
                );
              })}
            </ul>
          )}
        </Section>
        <Section label="进度" open={open.plan} onToggle={flip('plan')}>
          {!steps ? (
            <div className="rail-empty">暂无计划进度</div>
          ) : (
            <ul className="rail-list">
              {steps.map((st, i) => (
                <li key={i} className={'rail-progress' + (st.done ? ' done' : '')}>
                  <span className={'rail-check' + (st.done ? '' : ' idle')}>{st.done ? <FilledCheck /> : <HollowCircle />}</span>
                  <span className="rail-progress-text">{st.text}</span>
                </li>
              ))}
            </ul>
          )}
        </Section>
        <Section label="Subagents" open={open.agents} onToggle={flip('agents')}>
          {agents.length === 0 ? (
            <div className="rail-empty">暂无子代理</div>
          ) : (
            <ul className="rail-list">
              {agents.map((a) => (
                <li key={a.id} className="rail-agent">
                  <span className="rail-agent-avatar">S</span>
                  <span className="rail-agent-label">{a.label}</span>
                  <span className="rail-check">
                    <FilledCheck />
                  </span>
                </li>
              ))}
            </ul>
          )}
        </Section>
      </div>
    </aside>
  );
}
