// The task page: one session as a compact transcript under a task row, with
// tool lines, file previews, plans, inline approvals and a one-line input.
//
// Rows are memoised and keyed by item id, and every handler they get is
// stable, so a streamed piece redraws only the row whose item changed. Rows
// come in runs (see RowRun), so it also lays out only the run that grew.
import {
  memo,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent,
  type PointerEvent,
  type ReactNode,
} from 'react';
import { useApp, type ApprovalDecision, type ApprovalState, type ChatItem, type ToolCardData } from '../state/store';
import { workspaceName } from '../lib/kernel-config';
import { ARGS_FORMAT_MAX } from '../lib/approvals';
import { cutWithEllipsis } from '../lib/cut-text';
import { isImeComposing } from '../lib/ime';
import {
  argSummary,
  filePreviewOf,
  fmtClock,
  fmtCost,
  fmtDurationMs,
  fmtTimeOfDay,
  planProgressOf,
  resultSummary,
} from '../lib/cockpit';
import { createDictationMerge, speak, voicePrefsOf } from '../lib/voice';
import { useModelGate } from '../lib/model-gate';
import { MarkdownBlocks } from './MarkdownBlocks';
import { PlanCard } from './PlanCard';
import { MicButton } from './MicButton';
import { DemoBadge } from './DemoBadge';
import { Toast } from './Toast';
import '../styles/pages/task.css';

export const PAGE_SIZE = 120;
/** Rows per run: the transcript is reconciled and laid out a run at a time. */
export const ROW_RUN = 32;
/** Within this many pixels of the bottom the transcript follows new text. */
export const STICK_DISTANCE = 48;
/** A scroll this soon after the user's wheel, touch, key or pointer counts as theirs. */
const USER_SCROLL_MS = 600;
export const GATE_TOAST = '尚未配置模型：可在设置 → 用量与模型配置，或选「演示模式」体验';
const DEFAULT_WORKSPACE = '工作区';
const SCROLL_KEYS = new Set(['ArrowUp', 'ArrowDown', 'PageUp', 'PageDown', 'Home', 'End', ' ']);

/** True for an Enter that should act: not with Shift, not while an input method composes. */
export function isSubmitEnter(e: KeyboardEvent<HTMLInputElement>): boolean {
  if (e.key !== 'Enter' || e.shiftKey) return false;
  return !isImeComposing(e);
}

/** The first index of every run that holds one of items[from, length). */
function runStarts(from: number, length: number): number[] {
  const starts: number[] = [];
  for (let start = from - (from % ROW_RUN); start < length; start += ROW_RUN) starts.push(start);
  return starts;
}

/** The task row's step text: 未开始 without a plan, else 第 X / N 步. */
export function stepText(items: readonly ChatItem[]): string {
  const p = planProgressOf(items);
  if (!p) return '未开始';
  const x = p.done < p.total ? Math.min(p.done + 1, p.total) : p.done;
  return `第 ${x} / ${p.total} 步`;
}

const Sep = () => <span className="home-status-sep">·</span>;

/** How a prompt that another writer (a second client, a round-table member) sent is marked. */
const OTHER_WRITER = '其他端发送';

/** How a prompt whose turn has not started is marked. */
const PENDING_LABEL = {
  queued: '排队中，当前回答结束后开始',
  waiting: '等待重新配对后发送',
} as const;

// ---------------------------------------------------------------- rows

interface ToolLineProps {
  card: ToolCardData;
  onToggle: (callId: string) => void;
}

function StatusMark({ status }: { status: ToolCardData['status'] }) {
  return (
    <span className={`tool-line-status tool-status-${status}`}>
      {status === 'running' ? (
        <span className="tool-spinner" />
      ) : status === 'ok' ? (
        <svg className="tool-check" viewBox="0 0 16 16" width="15" height="15" aria-hidden="true">
          <path
            className="tool-check-path"
            d="M3.5 8.5l3 3 6-7"
            fill="none"
            stroke="currentColor"
            strokeWidth="1.8"
            strokeLinecap="round"
            strokeLinejoin="round"
          />
        </svg>
      ) : (
        <span className="tool-line-x">✕</span>
      )}
    </span>
  );
}

export const ToolLine = memo(function ToolLine({ card, onToggle }: ToolLineProps) {
  const arg = argSummary(card.args_preview);
  const hasResult = !!card.result_preview;
  const preview = filePreviewOf(card);
  return (
    <div className={`tool-line tool-line-${card.status}`} data-expanded={String(card.expanded)}>
      <button
        type="button"
        className="tool-line-head"
        aria-expanded={card.expanded}
        onClick={() => onToggle(card.call_id)}
      >
        {/* keyed by status so its entrance plays once per change */}
        <StatusMark key={card.status} status={card.status} />
        <span className="tool-line-name">{card.tool}</span>
        {arg ? <span className="tool-line-arg mono">({arg})</span> : null}
        {hasResult ? (
          <>
            <span className="tool-line-sep">·</span>
            <span className="tool-line-result">{resultSummary(card.result_preview)}</span>
          </>
        ) : null}
        {card.duration_ms != null ? (
          <>
            <span className="tool-line-sep">·</span>
            <span className="tool-line-dur mono num">{fmtDurationMs(card.duration_ms)}</span>
          </>
        ) : null}
      </button>
      {preview ? (
        <div className="file-preview">
          <div className="file-preview-name mono">{preview.filename}</div>
          {preview.lines.map((line, i) => (
            <div className="file-preview-line" key={i}>
              <span className="file-preview-plus">+</span> {line}
            </div>
          ))}
        </div>
      ) : null}
      <div className="tool-line-body">
        <div className="tool-line-body-inner">
          <div className="tool-label">参数</div>
          <pre className="tool-line-pre mono">{cutWithEllipsis(card.args_preview, ARGS_FORMAT_MAX)}</pre>
          {hasResult ? (
            <>
              <div className="tool-label">结果</div>
              <pre className="tool-line-pre mono">{card.result_preview}</pre>
            </>
          ) : null}
        </div>
      </div>
    </div>
  );
});

function CodeBracketsIcon() {
  return (
    <svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true">
      <path
        d="M5.5 4L2 8l3.5 4M10.5 4L14 8l-3.5 4"
        fill="none"
        stroke="currentColor"
        strokeWidth="1.5"
        strokeLinecap="round"
        strokeLinejoin="round"
      />
    </svg>
  );
}

interface ItemViewProps {
  item: ChatItem;
  workspace: string;
  onToggleTool: (callId: string) => void;
  onTogglePlan: (itemId: string) => void;
  onTogglePlanStep: (itemId: string, stepIndex: number) => void;
}

export const ItemView = memo(function ItemView({
  item,
  workspace,
  onToggleTool,
  onTogglePlan,
  onTogglePlanStep,
}: ItemViewProps) {
  switch (item.kind) {
    case 'user':
      return (
        <div className="chat-row chat-row-user">
          <div
            className={`user-instr${item.pending === 'queued' || item.pending === 'waiting' ? ' is-pending' : ''}${
              item.from === 'other' ? ' is-other' : ''
            }`}
          >
            <span className="user-instr-caret">›</span>
            <div>
              <div className="user-instr-text">{item.text}</div>
              <div className="user-instr-meta mono">
                {fmtTimeOfDay(item.ts)} <Sep /> {item.from === 'other' ? OTHER_WRITER : '手动输入'} <Sep /> 工作区
                {workspace !== DEFAULT_WORKSPACE ? ' ' + workspace : ''}
                {item.pending === 'queued' || item.pending === 'waiting' ? (
                  <>
                    {' '}
                    <Sep /> <span className="user-instr-pending">{PENDING_LABEL[item.pending]}</span>
                  </>
                ) : null}
              </div>
            </div>
          </div>
        </div>
      );
    case 'assistant':
      return (
        <div className="chat-row chat-row-assistant">
          <div className="assistant-body">
            <MarkdownBlocks text={item.text} />
            {item.streaming ? <span className="stream-caret" aria-hidden="true" /> : null}
          </div>
        </div>
      );
    case 'tool':
      return (
        <div className="chat-row chat-row-tool">
          <ToolLine card={item.card} onToggle={onToggleTool} />
        </div>
      );
    case 'plan':
      return (
        <div className="chat-row chat-row-plan">
          <PlanCard itemId={item.id} plan={item.plan} onToggle={onTogglePlan} onToggleStep={onTogglePlanStep} />
        </div>
      );
    case 'skill':
      return (
        <div className="chat-row chat-row-badge">
          <span
            className="skill-badge"
            title={`技能 ${item.skill.skillName} 已应用到回合 ${item.skill.turnId}`}
          >
            <CodeBracketsIcon />
            技能已应用
            <span className="skill-badge-name">{item.skill.skillName}</span>
          </span>
        </div>
      );
    case 'badge':
      return (
        <div className="chat-row chat-row-badge">
          <span className="mem-badge" title={`memory #${item.badge.memId}`}>
            <span className="mem-badge-dot" />
            {' 记忆已写入 · ' + item.badge.type}
            <span className="mem-badge-summary">{item.badge.summary}</span>
          </span>
        </div>
      );
    case 'status':
      return (
        <div className="chat-row chat-row-status">
          <span className="status-hint">{item.text}</span>
        </div>
      );
    case 'error':
      return (
        <div className="chat-row chat-row-error">
          <div className="error-item">{item.message}</div>
        </div>
      );
    default:
      return null;
  }
});

interface RowRunProps extends Omit<ItemViewProps, 'item'> {
  items: readonly ChatItem[];
  /** The run's first index in `items` and the first shown. */
  start: number;
  from: number;
}

// A run draws items[max(start, from), start + ROW_RUN) in an element of its
// own (laid out and painted on its own, see task.css) and is skipped while
// they are the records it drew last time. Runs cover fixed ranges of the
// session's items, so a row keeps its element (and its entrance is not
// replayed) as the transcript grows or pages back.
const RowRun = memo(
  function RowRun({ items, start, from, ...rest }: RowRunProps) {
    const out: ReactNode[] = [];
    const end = Math.min(items.length, start + ROW_RUN);
    for (let i = Math.max(start, from); i < end; i++) out.push(<ItemView key={items[i].id} item={items[i]} {...rest} />);
    return <div className="chat-run">{out}</div>;
  },
  (prev, next) => {
    if (
      prev.start !== next.start ||
      prev.workspace !== next.workspace ||
      prev.onToggleTool !== next.onToggleTool ||
      prev.onTogglePlan !== next.onTogglePlan ||
      prev.onTogglePlanStep !== next.onTogglePlanStep
    ) {
      return false;
    }
    const end = prev.start + ROW_RUN;
    const first = (r: RowRunProps) => Math.max(r.start, r.from);
    if (first(prev) !== first(next)) return false;
    if (Math.min(prev.items.length, end) !== Math.min(next.items.length, end)) return false;
    for (let i = first(prev); i < end && i < next.items.length; i++) {
      if (prev.items[i] !== next.items[i]) return false;
    }
    return true;
  },
);

// ------------------------------------------------------------ approvals

const RISK_WARNING: Record<string, string> = {
  dangerous: '! 不可逆操作 · 请确认参数',
  elevated: '! 修改型操作 · 请核对参数',
};

interface InlineApprovalProps {
  approval: ApprovalState;
  onAnswer: (callId: string, decision: ApprovalDecision, note?: string) => void;
}

export function InlineApproval({ approval, onAnswer }: InlineApprovalProps) {
  const [editing, setEditing] = useState(false);
  const [edited, setEdited] = useState('');
  const inputRef = useRef<HTMLInputElement>(null);
  const warn = RISK_WARNING[approval.risk] ?? '! ' + (approval.reason || '需人工批准');
  // An emptied editor shows, and approves, the arguments as they came.
  const note = edited || approval.args_preview;

  useEffect(() => {
    if (editing) inputRef.current?.focus();
  }, [editing]);

  const confirm = () => onAnswer(approval.call_id, 'once', note);

  return (
    <div className="approval-inline">
      <div className="approval-inline-req">
        请求执行 <code className="mono">{approval.args_preview}</code>{' '}
        <span className="approval-inline-tag">· 需人工批准</span>
      </div>
      <div className="approval-inline-warn">{warn}</div>
      {editing ? (
        <div className="approval-inline-edit">
          <input
            ref={inputRef}
            className="approval-inline-input mono"
            value={note}
            onChange={(e) => setEdited(e.target.value)}
            onKeyDown={(e) => {
              if (!isSubmitEnter(e)) return;
              e.preventDefault();
              confirm();
            }}
          />
          <button type="button" className="btn btn-primary btn-sm lift" onClick={confirm}>
            确认批准
          </button>
        </div>
      ) : (
        <div className="approval-inline-actions">
          <button type="button" className="btn btn-ghost btn-sm lift" onClick={() => onAnswer(approval.call_id, 'deny')}>
            拒绝
          </button>
          <button type="button" className="btn btn-ghost btn-sm lift" onClick={() => setEditing(true)}>
            修改后批准
          </button>
          <button type="button" className="btn btn-primary btn-sm lift" onClick={() => onAnswer(approval.call_id, 'once')}>
            批准
          </button>
        </div>
      )}
    </div>
  );
}

// ------------------------------------------------------------------ page

export function ChatView() {
  const app = useApp();
  const { activeSessionId, sessions, items, running, sessionMeta, approvals, groups, health, config } = app;
  // Handlers read the latest store through a ref so that they never change
  // and never break the rows' memoisation.
  const appRef = useRef(app);
  appRef.current = app;
  const gate = useModelGate(config);
  const awaitingConfig = useRef(false);

  const [draft, setDraft] = useState('');
  const draftRef = useRef(draft);
  draftRef.current = draft;
  const [toast, setToast] = useState('');
  // The page window belongs to one showing of a session: another session,
  // and coming back to this one, start at PAGE_SIZE again.
  const [paging, setPaging] = useState({ sid: activeSessionId, page: PAGE_SIZE });
  if (paging.sid !== activeSessionId) setPaging({ sid: activeSessionId, page: PAGE_SIZE });
  const page = paging.sid === activeSessionId ? paging.page : PAGE_SIZE;
  const stickRef = useRef(true);
  const scrollRef = useRef<HTMLDivElement>(null);
  const readIds = useRef(new Set<string>());
  const mergeDictation = useRef(createDictationMerge()).current;

  const session = activeSessionId ? sessions.find((s) => s.session_id === activeSessionId) : undefined;
  const title = session?.title || '未命名任务';
  const group = activeSessionId ? groups.find((g) => (g.session_ids ?? []).includes(activeSessionId)) : undefined;
  const meta = activeSessionId ? sessionMeta[activeSessionId] : undefined;
  const workspace = workspaceName(health);

  const pending = useMemo(
    () => (activeSessionId ? approvals.filter((a) => a.session_id === activeSessionId) : []),
    [approvals, activeSessionId],
  );
  const paused = pending.length > 0;
  const state = paused ? 'paused' : running ? 'attached' : 'detached';

  const hidden = Math.max(0, items.length - page);

  // ---- clock
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!running) return;
    setNow(Date.now());
    const t = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(t);
  }, [running]);
  const clockMs = running && meta?.startedAt != null ? now - meta.startedAt : (meta?.durationMs ?? 0);

  // ---- groups, once per page
  useEffect(() => {
    void appRef.current.loadGroups();
  }, []);

  // ---- stick to the bottom
  // Set while a scroll of our own is under way, so that its scroll event is
  // not read as the user scrolling away; the user's own input clears it.
  const autoScroll = useRef(false);
  // Where the page itself last put the area. Content growing below or above
  // (scroll anchoring) leaves the position or moves it down; only the user
  // moves it up, whichever way they do it (keys after a click in the
  // transcript reach no handler of the area).
  const ownTop = useRef(0);
  const toBottom = useCallback(() => {
    const el = scrollRef.current;
    if (!el) return;
    const bottom = el.scrollHeight - el.clientHeight;
    if (Math.abs(el.scrollTop - bottom) >= 1) {
      autoScroll.current = true;
      // Instant, not smooth: a smooth scroll passes through positions far from
      // the bottom.
      if (typeof el.scrollTo === 'function') el.scrollTo({ top: bottom, behavior: 'instant' as ScrollBehavior });
      else el.scrollTop = bottom;
    }
    ownTop.current = el.scrollTop;
  }, []);
  useLayoutEffect(() => {
    if (stickRef.current) toBottom();
  }, [items, toBottom]);
  // Rows also grow after the change that made them: a tool line or plan
  // unfolding, text laid out once its font arrives. While following, every
  // growth of a row (seen as its run's) follows too. Approvals and the paused
  // row are not watched: they do not scroll by themselves.
  useEffect(() => {
    const el = scrollRef.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const rows = new ResizeObserver(() => {
      if (stickRef.current) toBottom();
    });
    const watch = (node: Node) => {
      if (node instanceof Element && node.classList.contains('chat-run')) rows.observe(node);
    };
    el.querySelectorAll(':scope > .chat-run').forEach(watch);
    const added = new MutationObserver((records) => {
      for (const r of records) {
        r.addedNodes.forEach(watch);
        r.removedNodes.forEach((n) => n instanceof Element && rows.unobserve(n));
      }
    });
    added.observe(el, { childList: true });
    return () => {
      added.disconnect();
      rows.disconnect();
    };
  }, [toBottom]);
  // Only the user scrolls away: layout shifts and scroll anchoring also move
  // the area and must not stop following.
  const userScrollAt = useRef(-Infinity);
  const onUserScroll = useCallback(() => {
    autoScroll.current = false;
    userScrollAt.current = performance.now();
  }, []);
  const onKeyScroll = useCallback((e: KeyboardEvent<HTMLDivElement>) => {
    // Typing in an inline approval's editor is not scrolling.
    const t = e.target as HTMLElement;
    if (t.closest('input, textarea, button')) return;
    if (SCROLL_KEYS.has(e.key)) onUserScroll();
  }, [onUserScroll]);
  // A drag of the scroll bar lasts as long as the pointer is held. A press
  // on a row's button is not a scroll: only a press on the area itself (its
  // scroll bar or padding) counts once released.
  const onPointerDown = useCallback((e: PointerEvent<HTMLDivElement>) => {
    const onArea = e.target === e.currentTarget;
    autoScroll.current = false;
    userScrollAt.current = Infinity;
    const release = () => {
      userScrollAt.current = onArea ? performance.now() : -Infinity;
      window.removeEventListener('pointerup', release);
      window.removeEventListener('pointercancel', release);
    };
    window.addEventListener('pointerup', release);
    window.addEventListener('pointercancel', release);
  }, []);
  const onScroll = useCallback(() => {
    const el = scrollRef.current;
    if (!el) return;
    if (autoScroll.current) {
      autoScroll.current = false;
      return;
    }
    const near = el.scrollHeight - el.scrollTop - el.clientHeight < STICK_DISTANCE;
    if (near) {
      stickRef.current = true;
      ownTop.current = el.scrollTop;
    } else if (el.scrollTop < ownTop.current - 1) stickRef.current = false;
    else if (performance.now() - userScrollAt.current < USER_SCROLL_MS) stickRef.current = false;
  }, []);

  // ---- read finished answers aloud
  const voice = voicePrefsOf(config);
  const tts = voice.tts_enabled === true;
  const rate = voice.rate;
  useEffect(() => {
    if (!tts) return;
    for (let i = items.length - 1; i >= 0; i--) {
      const it = items[i];
      if (it.kind !== 'assistant' || it.streaming) continue;
      if (/\S/.test(it.text) && !readIds.current.has(it.id)) {
        readIds.current.add(it.id);
        speak(it.text, rate || 1);
      }
      break;
    }
  }, [items, tts, rate]);

  // ---- stable handlers for the rows
  const onToggleTool = useCallback((callId: string) => appRef.current.toggleToolCard(callId), []);
  const onTogglePlan = useCallback((itemId: string) => appRef.current.togglePlan(itemId), []);
  const onTogglePlanStep = useCallback(
    (itemId: string, step: number) => appRef.current.togglePlanStep(itemId, step),
    [],
  );
  const onAnswer = useCallback((callId: string, decision: ApprovalDecision, note?: string) => {
    stickRef.current = true;
    const respond = appRef.current.respondApproval;
    void (note === undefined ? respond(callId, decision) : respond(callId, decision, note));
  }, []);
  const closeToast = useCallback(() => setToast(''), []);
  const onTranscript = useCallback(
    (text: string, _isFinal: boolean, dictationId: number) => {
      const next = mergeDictation(draftRef.current, text, dictationId);
      draftRef.current = next;
      setDraft(next);
    },
    [mergeDictation],
  );

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (!isSubmitEnter(e)) return;
    e.preventDefault();
    const text = draft.trim();
    if (text === 'approve' && pending.length > 0) {
      setDraft('');
      onAnswer(pending[0].call_id, 'once');
      return;
    }
    if (text === '') return;
    if (gate.pending) {
      // The kernel's configuration is already asked for: the text stays in the
      // input until it arrives, then is refused or sent.
      if (awaitingConfig.current) return;
      awaitingConfig.current = true;
      void gate.afterConfig().then((admitted) => {
        awaitingConfig.current = false;
        if (admitted) sendText(text, activeSessionId);
        else setToast(GATE_TOAST);
      });
      return;
    }
    if (gate.gateActive) {
      setToast(GATE_TOAST);
      return;
    }
    sendText(text, activeSessionId);
  };

  const sendText = (text: string, sessionId: string | null) => {
    // With no session, or another one by now, nothing would receive the text as meant: keep it.
    if (!sessionId || appRef.current.activeSessionId !== sessionId) return;
    stickRef.current = true;
    // Only the sent text leaves the input; anything typed while it waited stays.
    setDraft((current) => (current.trim() === text ? '' : current));
    // A prompt that failed for good comes back into an empty input.
    void Promise.resolve(appRef.current.send(text)).then((sent) => {
      if (sent === false) setDraft((current) => (current === '' ? text : current));
    });
  };

  const placeholder = paused ? '追加指令，或 approve 批准当前请求…' : running ? '追加指令…' : '追加指令，回车发送…';

  return (
    <section className="task-view">
      <header className="task-head">
        <div className="task-head-left">
          <span className="task-title">{title}</span>
          <DemoBadge />
          {group ? (
            <span className="task-group-badge mono" title={'所属圆桌小组：' + group.name}>
              {'◈ ' + group.name}
            </span>
          ) : null}
          <span className="task-attached mono">
            {state} <Sep /> {stepText(items)}
          </span>
        </div>
        <div className="task-head-right mono">
          <span className="num">{fmtClock(clockMs)}</span>
          <span> · </span>
          <span className="num">{fmtCost(meta?.costUsd ?? 0)}</span>
          <button type="button" className="con-act lift" title="回到控制中心" onClick={() => appRef.current.setView('console')}>
            detach
          </button>
          <button
            type="button"
            className="con-act lift"
            title="session/interrupt"
            onClick={() => {
              const a = appRef.current;
              void (activeSessionId ? a.interruptSession(activeSessionId) : a.interrupt());
            }}
          >
            pause
          </button>
        </div>
      </header>

      <div
        className="chat-scroll task-scroll"
        ref={scrollRef}
        onScroll={onScroll}
        onWheel={onUserScroll}
        onTouchMove={onUserScroll}
        onPointerDown={onPointerDown}
        onKeyDown={onKeyScroll}
      >
        {items.length === 0 ? (
          <div className="task-empty">从下方输入第一条指令开始。</div>
        ) : (
          <>
            {hidden > 0 ? (
              <button
                type="button"
                className="load-earlier"
                onClick={() => setPaging({ sid: activeSessionId, page: page + PAGE_SIZE })}
              >
                {`加载更早的 ${Math.min(hidden, PAGE_SIZE)} 条（共 ${hidden} 条未显示）`}
              </button>
            ) : null}
            {runStarts(hidden, items.length).map((start) => (
              <RowRun
                key={start}
                items={items}
                start={start}
                from={hidden}
                workspace={workspace}
                onToggleTool={onToggleTool}
                onTogglePlan={onTogglePlan}
                onTogglePlanStep={onTogglePlanStep}
              />
            ))}
          </>
        )}
        {pending.map((a) => (
          <InlineApproval key={a.call_id} approval={a} onAnswer={onAnswer} />
        ))}
        {paused ? (
          <div className="paused-row">
            <span className="paused-icon">‖</span> 已暂停，等待你的批准 <Sep /> 进程保留中
          </div>
        ) : null}
      </div>

      <div className="ctx-bar">
        <span className="ctx-chevron">›</span>
        <input
          className="ctx-input"
          value={draft}
          placeholder={placeholder}
          onChange={(e) => setDraft(e.target.value)}
          onKeyDown={onKeyDown}
        />
        <MicButton onTranscript={onTranscript} />
      </div>

      {toast ? <Toast message={toast} onClose={closeToast} /> : null}
    </section>
  );
}
