// Every session's kernel trace as a timeline, newest event first.
import { useEffect } from 'react';
import { useApp } from '../state/store';
import { fmtTimeOfDay, sessionLabel } from '../lib/cockpit';
import { evSummary, kindLabel, parseTs } from '../lib/console';
import '../styles/pages/runs.css';

export function RunsTimeline() {
  const { sessions, tracesBySession, loadTraces, selectSession } = useApp();

  // Each showing of the timeline loads every listed session's trace afresh
  // (later changes of the list are the console's to follow).
  useEffect(() => {
    for (const s of sessions) void loadTraces(s.session_id);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const groups = sessions
    .map((s) => ({ s, events: [...(tracesBySession[s.session_id] ?? [])].reverse() }))
    .filter((g) => g.events.length > 0);

  if (groups.length === 0) {
    return <div className="page-empty">还没有运行轨迹。发起一次任务后，这里会按会话展示完整时间线。</div>;
  }

  const now = Date.now();
  return (
    <>
      {groups.map(({ s, events }) => (
        <div key={s.session_id} className="runs-group">
          <button type="button" className="runs-group-head lift" onClick={() => selectSession(s.session_id)}>
            <span className="mono runs-group-id">{sessionLabel(s.session_id)}</span>
            <span className="runs-group-title">{s.title || '未命名任务'}</span>
            <span className="runs-group-count mono num">{events.length} 条</span>
          </button>
          <ul className="runs-timeline">
            {events.map((ev, i) => (
              // Keyed by place in the kernel's (oldest-first) list, so newer events add rows on top.
              <li key={events.length - 1 - i} className="runs-item">
                <span className="runs-ts mono num">{fmtTimeOfDay(parseTs(ev.ts) ?? now)}</span>
                <span className={'runs-kind runs-kind-' + ev.kind}>{kindLabel(ev.kind)}</span>
                <span className="runs-ev mono">{evSummary(ev.kind, ev.data)}</span>
              </li>
            ))}
          </ul>
        </div>
      ))}
    </>
  );
}
