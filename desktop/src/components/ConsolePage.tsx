// The task cockpit: what runs, what waits for approval, what is queued or was
// killed, today's figures, and a command bar that drives sessions by number.
import { useEffect, useMemo, useState, type CSSProperties, type KeyboardEvent } from 'react';
import { useApp } from '../state/store';
import { workspaceName } from '../lib/kernel-config';
import { isImeComposing } from '../lib/ime';
import { useModelGate } from '../lib/model-gate';
import { argSummary, fmtClock, fmtCost, parseCommand, sessionLabel, sessionNum } from '../lib/cockpit';
import {
  cockpitRows,
  historyDown,
  historyUp,
  planCommand,
  progressScale,
  pushHistory,
  todayFigures,
  warnLine,
  type ConView,
} from '../lib/console';
import { RunsTimeline } from './RunsTimeline';
import '../styles/pages/console.css';

const UNTITLED_TASK = '未命名任务';

function Sep() {
  return <span className="home-status-sep">·</span>;
}

export function ConsolePage() {
  const app = useApp();
  const {
    sessions,
    itemsBySession,
    runningBySession,
    sessionMeta,
    approvals,
    tracesBySession,
    health,
    connection,
    config,
  } = app;
  const gate = useModelGate(config);

  const [conView, setConView] = useState<ConView>('cockpit');
  const [now, setNow] = useState(() => Date.now());
  const [killed, setKilled] = useState<Set<string>>(() => new Set());
  const [cmd, setCmd] = useState('');
  const [history, setHistory] = useState<string[]>([]);
  const [histIdx, setHistIdx] = useState(-1);
  const [cmdError, setCmdError] = useState('');

  const anyRunning = Object.values(runningBySession).some(Boolean);
  useEffect(() => {
    if (!anyRunning) return;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [anyRunning]);

  useEffect(() => {
    for (const s of sessions) void app.loadTraces(s.session_id);
    // Only a change in the number of sessions asks again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [sessions.length]);

  // The page redraws with every streamed frame of any session; rows and
  // today's figures are worked out again only when what they read changes.
  const rows = useMemo(
    () => cockpitRows(sessions, itemsBySession, runningBySession, sessionMeta, now),
    [sessions, itemsBySession, runningBySession, sessionMeta, now],
  );
  const runningRows = rows.filter((r) => r.running && !killed.has(r.s.session_id));
  const queueRows = rows.filter((r) => r.queued || killed.has(r.s.session_id));
  const today = useMemo(
    () =>
      todayFigures(
        sessions.map((s) => s.session_id),
        tracesBySession,
        sessionMeta,
        Date.now(),
      ),
    // `now` moves while something runs, which brings in a new day too.
    [sessions, tracesBySession, sessionMeta, now],
  );

  /**
   * Kill marks a session only once the kernel took the interrupt; the store
   * then no longer counts it as queued, which outlasts this page's marks.
   */
  const kill = async (id: string) => {
    const r = await app.interruptSession(id);
    if (r.ok) setKilled((prev) => new Set(prev).add(id));
    else setCmdError(r.error || '终止失败');
  };

  const execute = () => {
    const text = cmd.trim();
    if (!text) return;
    setHistory((h) => pushHistory(h, text));
    setHistIdx(-1);
    setCmd('');
    setCmdError('');
    const parsed = parseCommand(text);
    const planWith = (gateActive: boolean) =>
      planCommand(parsed, { sessionIds: sessions.map((s) => s.session_id), sessionNum, approvals, gateActive });
    if (parsed.kind === 'run' && gate.pending) {
      // The kernel's configuration is already asked for: the run waits for it.
      void gate.afterConfig().then((admitted) => carryOut(planWith(!admitted)));
      return;
    }
    carryOut(planWith(gate.gateActive));
  };

  const carryOut = (plan: ReturnType<typeof planCommand>) => {
    switch (plan.kind) {
      case 'run':
        void app.runTask(plan.text, { navigate: false });
        break;
      case 'attach':
        app.selectSession(plan.sessionId);
        break;
      case 'approve':
        void app.respondApproval(plan.callId, 'once');
        break;
      case 'pause':
        void app.interruptSession(plan.sessionId);
        break;
      case 'kill':
        void kill(plan.sessionId);
        break;
      case 'skills':
        app.setView('skills');
        break;
      case 'error':
        setCmdError(plan.message);
        break;
    }
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    // While an input method composes, Enter and the arrows are its own
    // (confirming, choosing a candidate): neither runs nor recalls a command.
    if (isImeComposing(e)) return;
    if (e.key === 'Enter') {
      e.preventDefault();
      execute();
    } else if (e.key === 'ArrowUp') {
      e.preventDefault();
      const r = historyUp(history, histIdx);
      if (r) {
        setHistIdx(r.idx);
        setCmd(r.text);
      }
    } else if (e.key === 'ArrowDown') {
      e.preventDefault();
      const r = historyDown(history, histIdx);
      setHistIdx(r.idx);
      setCmd(r.text);
    }
  };

  const titleOf = (id: string) => sessions.find((s) => s.session_id === id);

  return (
    <div className="console">
      <div className="con-head">
        <h1 className="con-title">控制中心</h1>
        <div className="con-view-seg" role="tablist" aria-label="控制台视图">
          {(
            [
              ['cockpit', '驾驶舱'],
              ['runs', '运行记录'],
            ] as const
          ).map(([v, label]) => (
            <button
              key={v}
              type="button"
              role="tab"
              aria-selected={conView === v}
              className={'con-view-btn' + (conView === v ? ' active' : '')}
              onClick={() => setConView(v)}
            >
              {label}
            </button>
          ))}
        </div>
        {conView === 'cockpit' ? (
          <div className="con-badges mono">
            <span className="con-badge">
              <span className="status-dot dot-blue" /> 运行中 {runningRows.length}
            </span>
            <span className="con-badge">
              <span className="status-dot dot-orange" /> 待审批 {approvals.length}
            </span>
            <span className="con-badge">
              <span className="status-dot dot-gray" /> 队列 {queueRows.length}
            </span>
          </div>
        ) : null}
        <div className="con-today mono">
          今日 {today.runs} runs <Sep /> {fmtCost(today.cost)}
        </div>
      </div>

      <div className="con-scroll">
        {conView === 'runs' ? (
          <RunsTimeline />
        ) : (
          <>
            <section className="con-section">
              <div className="con-section-label">运行中</div>
              {runningRows.length === 0 ? (
                <div className="con-empty">当前没有运行中的任务——用下方命令栏 run「描述任务」开始。</div>
              ) : (
                runningRows.map((r) => {
                  const id = r.s.session_id;
                  const scale = progressScale(r.plan);
                  const args = r.tool ? argSummary(r.tool.args_preview) : '';
                  return (
                    <div key={id} className="con-row">
                      <span className="con-row-id mono">{sessionLabel(id)}</span>
                      <div className="con-row-main">
                        <div className="con-row-line">
                          <span className="con-row-title">{r.s.title || UNTITLED_TASK}</span>
                          {r.tool ? (
                            <span className="con-row-tool mono">
                              {r.tool.tool}({args})
                            </span>
                          ) : null}
                        </div>
                        <div className="con-row-progress" aria-hidden="true">
                          <i style={{ '--p': scale } as CSSProperties} />
                        </div>
                      </div>
                      <span className="con-row-elapsed mono num">{fmtClock(r.elapsedMs)}</span>
                      <span className="con-row-cost mono num">{fmtCost(r.costUsd)}</span>
                      <div className="con-row-actions">
                        <button type="button" className="con-act lift" onClick={() => app.selectSession(id)}>
                          attach
                        </button>
                        <span className="con-act-sep">·</span>
                        <button
                          type="button"
                          className="con-act lift"
                          title="session/interrupt"
                          onClick={() => void app.interruptSession(id)}
                        >
                          pause
                        </button>
                        <span className="con-act-sep">·</span>
                        <button
                          type="button"
                          className="con-act con-act-kill lift"
                          title="interrupt + 终止标记"
                          onClick={() => void kill(id)}
                        >
                          kill
                        </button>
                      </div>
                    </div>
                  );
                })
              )}
            </section>

            <section className="con-section">
              <div className="con-section-label">等待你审批</div>
              {approvals.length === 0 ? (
                <div className="con-empty">没有待审批的请求。</div>
              ) : (
                approvals.map((a) => {
                  const listed = a.session_id !== undefined ? titleOf(a.session_id) : undefined;
                  return (
                    <div key={a.call_id} className="con-approval">
                      <div className="con-approval-head">
                        <span className="con-row-id">{sessionLabel(a.session_id ?? '')}</span>
                        <span className="con-approval-sep"> · </span>
                        <span>{listed ? listed.title : '任务'}</span>
                      </div>
                      <div className="con-approval-req">
                        请求执行 <code>{a.args_preview.slice(0, 60)}</code>
                      </div>
                      <div className="con-approval-warn">{warnLine(a)}</div>
                      <div className="con-approval-actions">
                        <button
                          type="button"
                          className="btn btn-ghost btn-sm lift"
                          onClick={() => void app.respondApproval(a.call_id, 'deny')}
                        >
                          拒绝
                        </button>
                        <button
                          type="button"
                          className="btn btn-primary btn-sm lift"
                          onClick={() => void app.respondApproval(a.call_id, 'once')}
                        >
                          批准并继续
                        </button>
                      </div>
                    </div>
                  );
                })
              )}
            </section>

            <section className="con-section">
              <div className="con-section-label">队列</div>
              {queueRows.length === 0 ? (
                <div className="con-empty">队列为空。</div>
              ) : (
                <div className="con-queue-line mono">
                  {queueRows.map((r) => {
                    const id = r.s.session_id;
                    const preview = killed.has(id) ? '已终止' : r.preview || '等待执行…';
                    return (
                      <button key={id} type="button" className="con-queue-item lift" onClick={() => app.selectSession(id)}>
                        {sessionLabel(id)} {r.s.title || UNTITLED_TASK}
                        <span className="con-queue-preview"> {preview}</span>
                      </button>
                    );
                  })}
                </div>
              )}
            </section>
          </>
        )}
      </div>

      <div className="cmd-bar glass">
        <div className="cmd-line">
          <span className="cmd-prefix mono">harness</span>
          <span className="cmd-chevron">›</span>
          <input
            className="cmd-input mono"
            aria-label="命令"
            placeholder="run「描述任务」· attach #1042 · approve #1040"
            value={cmd}
            onChange={(e) => setCmd(e.target.value)}
            onKeyDown={onKeyDown}
          />
        </div>
        <div className="cmd-foot">
          <span className="cmd-hint mono">
            run <Sep /> attach <Sep /> approve <Sep /> pause <Sep /> kill <Sep /> / 技能
          </span>
          {cmdError ? <span className="cmd-error">{cmdError}</span> : null}
          <span className="cmd-right mono">
            <span className={'conn-dot conn-' + connection} /> kernel {connection === 'open' ? 'connected' : 'offline'} ·{' '}
            {workspaceName(health)}
          </span>
        </div>
      </div>
    </div>
  );
}
