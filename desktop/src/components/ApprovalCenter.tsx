// The approval centre: every pending tool call of all sessions, one at a time,
// with its risk, its arguments, an optional note and three decisions.
import { useState } from 'react';
import { useApp, type AppState } from '../state/store';
import { parseArgs, queueArg, shownIndex, RISK_DESC, RISK_LABEL, type Risk } from '../lib/approvals';
import { ModalOverlay } from './ModalOverlay';

type ApprovalState = AppState['approvals'][number];
type ApprovalDecision = 'once' | 'always' | 'deny';

export function RiskGlyph({ risk }: { risk: Risk }) {
  return (
    <span className={'risk-glyph risk-' + risk} aria-hidden="true">
      <svg viewBox="0 0 24 24" width="1em" height="1em" fill="none" stroke="currentColor" strokeWidth={1.7} strokeLinecap="round" strokeLinejoin="round">
        {risk === 'dangerous' ? (
          <>
            <path d="M12 3.5L2.8 19.5h18.4z" />
            <path d="M12 10v4.5M12 17.2v.1" />
          </>
        ) : risk === 'elevated' ? (
          <>
            <path d="M12 3l7.5 3v5.5c0 4.6-3.2 8.3-7.5 9.5-4.3-1.2-7.5-4.9-7.5-9.5V6z" />
            <path d="M12 8.5v4.5M12 15.8v.1" />
          </>
        ) : (
          <>
            <circle cx="12" cy="12" r="8.8" />
            <path d="M8 12.3l2.7 2.7L16.2 9.5" />
          </>
        )}
      </svg>
    </span>
  );
}

export function QueueRow(props: { approval: ApprovalState; active: boolean; onSelect: () => void }) {
  const a = props.approval;
  return (
    <button
      type="button"
      className={'approval-queue-row' + (props.active ? ' active' : '')}
      aria-current={props.active ? 'true' : undefined}
      onClick={props.onSelect}
    >
      <RiskGlyph risk={a.risk} />
      <span className="approval-queue-tool mono">{a.tool}</span>
      <span className="approval-queue-arg mono">{queueArg(a.args_preview)}</span>
      <span className={'risk-dot risk-' + a.risk} />
    </button>
  );
}

function CrossIcon() {
  return (
    <svg className="btn-ic" viewBox="0 0 24 24" width="15" height="15" fill="none" stroke="currentColor" strokeWidth={2} strokeLinecap="round" aria-hidden="true">
      <path d="M6 6l12 12M18 6L6 18" />
    </svg>
  );
}

function TickIcon() {
  return (
    <svg className="btn-ic" viewBox="0 0 24 24" width="15" height="15" fill="none" stroke="currentColor" strokeWidth={2} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      <path d="M5 12.5l4.5 4.5L19 7.5" />
    </svg>
  );
}

export function ApprovalDetail(props: {
  approval: ApprovalState;
  onRespond: (callId: string, decision: ApprovalDecision, note?: string) => void;
}) {
  const a = props.approval;
  const [note, setNote] = useState('');
  const [showRaw, setShowRaw] = useState(false);
  const { rows, pretty } = parseArgs(a.args_preview);
  const decide = (d: ApprovalDecision) => () => {
    // The note goes as typed (not trimmed); an empty one is no note.
    if (note) props.onRespond(a.call_id, d, note);
    else props.onRespond(a.call_id, d);
  };

  return (
    <div className="approval-detail">
      <div className="approval-title">
        <RiskGlyph risk={a.risk} />
        <div className="approval-title-text">
          <h2>需要确认 · {a.tool}</h2>
          <p>{a.reason || RISK_DESC[a.risk]}</p>
        </div>
        <span className={'risk-tag risk-' + a.risk}>{RISK_LABEL[a.risk]}</span>
      </div>
      {a.risk === 'dangerous' || a.risk === 'elevated' ? (
        <div className={'warnbox warnbox-' + a.risk}>
          <RiskGlyph risk={a.risk} />
          <span>{RISK_DESC[a.risk]}</span>
        </div>
      ) : null}
      <div className="approval-args">
        <div className="approval-args-head">
          <span className="field-label">参数预览</span>
          <button type="button" className="btn btn-ghost btn-sm" aria-expanded={showRaw} onClick={() => setShowRaw((v) => !v)}>
            {showRaw ? '收起原始 JSON' : '展开原始 JSON'}
          </button>
        </div>
        {rows.length > 0 ? (
          <div className="args-grid">
            {rows.map((r, i) => (
              <div key={i} className={'args-row' + (r.hot ? ' hot' : '')}>
                <span className="args-key mono">{r.key}</span>
                <span className="args-val mono">{r.value}</span>
              </div>
            ))}
          </div>
        ) : null}
        <div className={'raw-json' + (showRaw ? ' open' : '')}>
          <pre>{pretty}</pre>
        </div>
      </div>
      <label className="field">
        <span className="field-label">备注（可选，随审批决定一起提交）</span>
        <textarea
          className="field-input"
          rows={2}
          placeholder="例如：仅允许读取，不要修改"
          value={note}
          onChange={(e) => setNote(e.target.value)}
        />
      </label>
      <div className="modal-actions approval-actions">
        <button type="button" className="btn btn-danger" onClick={decide('deny')}>
          <CrossIcon />
          拒绝
        </button>
        <div className="approval-hint">
          「总是允许」会把 <code>{a.tool}</code> 加入白名单
          <br />
          高危档位建议只选「允许这一次」
        </div>
        <button type="button" className="btn btn-ghost" onClick={decide('always')}>
          总是允许
        </button>
        <button type="button" className="btn btn-primary" onClick={decide('once')}>
          <TickIcon />
          允许这一次
        </button>
      </div>
    </div>
  );
}

export function ApprovalCenter() {
  const { approvals, respondApproval } = useApp();
  const [activeIdx, setActiveIdx] = useState(0);
  const n = approvals.length;
  const idx = shownIndex(activeIdx, n);
  const shown = n > 0 ? approvals[idx] : undefined;

  const onRespond = (callId: string, decision: ApprovalDecision, note?: string) => {
    setActiveIdx(0);
    if (note === undefined) void respondApproval(callId, decision);
    else void respondApproval(callId, decision, note);
  };

  return (
    <ModalOverlay className="approval-overlay" label="审批中心">
      <div className="approval-center">
        {n >= 2 ? (
          <div className="approval-queue">
            <div className="approval-queue-head">
              审批队列 <span className="tag">{n}</span>
            </div>
            {approvals.map((a, i) => (
              <QueueRow key={a.call_id} approval={a} active={i === idx} onSelect={() => setActiveIdx(i)} />
            ))}
          </div>
        ) : null}
        {shown ? (
          <ApprovalDetail key={shown.call_id} approval={shown} onRespond={onRespond} />
        ) : (
          <div className="approval-detail approval-empty">队列已清空</div>
        )}
      </div>
    </ModalOverlay>
  );
}
