// Every session's kernel trace as a timeline, newest event first.
import { memo, useCallback, useEffect, useRef } from 'react';
import type { TraceEvent } from '@tidewright/shared/types';
import { useApp } from '../state/store';
import { fmtTimeOfDay, sessionLabel } from '../lib/cockpit';
import { evSummary, kindLabel, parseTs } from '../lib/console';
import '../styles/pages/runs.css';

interface RunsGroupProps {
  sessionId: string;
  title: string;
  /** The session's trace as the store holds it (oldest first). */
  events: readonly TraceEvent[];
  onSelect: (sessionId: string) => void;
}

// Memoised on the trace itself: the page redraws with every streamed frame,
// a group only when its session's trace or title changes.
const RunsGroup = memo(function RunsGroup({ sessionId, title, events, onSelect }: RunsGroupProps) {
  const now = Date.now();
  const newestFirst = [...events].reverse();
  return (
    <div className="runs-group">
      <button type="button" className="runs-group-head lift" onClick={() => onSelect(sessionId)}>
        <span className="mono runs-group-id">{sessionLabel(sessionId)}</span>
        <span className="runs-group-title">{title || '未命名任务'}</span>
        <span className="runs-group-count mono num">{events.length} 条</span>
      </button>
      <ul className="runs-timeline">
        {newestFirst.map((ev, i) => (
          // Keyed by place in the kernel's (oldest-first) list, so newer events add rows on top.
          <li key={events.length - 1 - i} className="runs-item">
            <span className="runs-ts mono num">{fmtTimeOfDay(parseTs(ev.ts) ?? now)}</span>
            <span className={'runs-kind runs-kind-' + ev.kind}>{kindLabel(ev.kind)}</span>
            <span className="runs-ev mono">{evSummary(ev.kind, ev.data)}</span>
          </li>
        ))}
      </ul>
    </div>
  );
});

export function RunsTimeline() {
  const { sessions, tracesBySession, loadTraces, selectSession } = useApp();
  const selectRef = useRef(selectSession);
  selectRef.current = selectSession;
  const onSelect = useCallback((id: string) => selectRef.current(id), []);

  // Each showing of the timeline loads every listed session's trace afresh
  // (later changes of the list are the console's to follow).
  useEffect(() => {
    for (const s of sessions) void loadTraces(s.session_id);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const groups = sessions.filter((s) => (tracesBySession[s.session_id]?.length ?? 0) > 0);
  if (groups.length === 0) {
    return <div className="page-empty">还没有运行轨迹。发起一次任务后，这里会按会话展示完整时间线。</div>;
  }
  return (
    <>
      {groups.map((s) => (
        <RunsGroup
          key={s.session_id}
          sessionId={s.session_id}
          title={s.title}
          events={tracesBySession[s.session_id]!}
          onSelect={onSelect}
        />
      ))}
    </>
  );
}
