// Local changes of the conversation state that do not come from events:
// sending, history, display toggles, export, branching and clearing.
import type { HistoryMessage } from '@tidewright/shared/types';
import {
  EMPTY_RUN_META,
  EMPTY_STATS,
  type ChatItem,
  type ConversationState,
  type SessionRunMeta,
} from './conversation-types';

function makeId(state: { idSeq: number }, now: number): [string, number] {
  const seq = state.idSeq + 1;
  return [`item-${seq}-${now}`, seq];
}

/** The transcript of a session with one item appended. */
export function appendItem<S extends ConversationState>(
  state: S,
  sessionId: string,
  build: (id: string) => ChatItem,
  now: number,
): S {
  const [id, idSeq] = makeId(state, now);
  const list = state.itemsBySession[sessionId] ?? [];
  return {
    ...state,
    idSeq,
    itemsBySession: { ...state.itemsBySession, [sessionId]: [...list, build(id)] },
  };
}

function withMeta<S extends ConversationState>(
  state: S,
  sessionId: string,
  patch: Partial<SessionRunMeta>,
): S {
  const meta = state.sessionMeta[sessionId] ?? EMPTY_RUN_META;
  return { ...state, sessionMeta: { ...state.sessionMeta, [sessionId]: { ...meta, ...patch } } };
}

/** A prompt leaves this page: user line, running, queued, statistics cleared. */
export function promptSent<S extends ConversationState>(
  state: S,
  sessionId: string,
  text: string,
  now: number,
): S {
  let next = appendItem(state, sessionId, (id) => ({ id, ts: now, kind: 'user', text }), now);
  next = { ...next, runningBySession: { ...next.runningBySession, [sessionId]: true } };
  next = withMeta(next, sessionId, { startedAt: now, queued: true });
  return { ...next, stats: EMPTY_STATS };
}

/** The gateway refused a prompt: an error line, and the session is idle again. */
export function promptRefused<S extends ConversationState>(
  state: S,
  sessionId: string,
  message: string,
  now: number,
): S {
  let next = appendItem(state, sessionId, (id) => ({ id, ts: now, kind: 'error', message }), now);
  next = { ...next, runningBySession: { ...next.runningBySession, [sessionId]: false } };
  return withMeta(next, sessionId, { queued: false });
}

export function unqueue<S extends ConversationState>(state: S, sessionId: string): S {
  return withMeta(state, sessionId, { queued: false });
}

/** A history time as milliseconds; unreadable times and the epoch itself give `now`. */
function historyTime(ts: unknown, now: number): number {
  if (typeof ts !== 'string' && typeof ts !== 'number') return now;
  const ms = new Date(ts).getTime();
  return Number.isFinite(ms) && ms !== 0 ? ms : now;
}

/**
 * Fills an empty transcript with the session's history. Dropped when live
 * events filled the transcript first.
 */
export function hydrateHistory<S extends ConversationState>(
  state: S,
  sessionId: string,
  messages: readonly HistoryMessage[],
  now: number,
): S {
  const current = state.itemsBySession[sessionId];
  if (current && current.length > 0) return state;
  let idSeq = state.idSeq;
  const items: ChatItem[] = messages.map((message) => {
    idSeq += 1;
    const id = `item-${idSeq}-${now}`;
    const ts = historyTime(message?.ts, now);
    const content = typeof message?.content === 'string' ? message.content : String(message?.content ?? '');
    if (message?.role === 'user') return { id, ts, kind: 'user', text: content };
    if (message?.role === 'assistant') return { id, ts, kind: 'assistant', text: content, streaming: false };
    return { id, ts, kind: 'status', text: content };
  });
  return { ...state, idSeq, itemsBySession: { ...state.itemsBySession, [sessionId]: items } };
}

/** Maps every transcript, copying only the lists in which `change` changed an item. */
function mapItems<S extends ConversationState>(
  state: S,
  change: (item: ChatItem) => ChatItem,
): S {
  let map: Record<string, ChatItem[]> | null = null;
  for (const [sessionId, list] of Object.entries(state.itemsBySession)) {
    let copy: ChatItem[] | null = null;
    list.forEach((item, index) => {
      const changed = change(item);
      if (changed === item) return;
      copy ??= list.slice();
      copy[index] = changed;
    });
    if (copy) {
      map ??= { ...state.itemsBySession };
      map[sessionId] = copy;
    }
  }
  return map ? { ...state, itemsBySession: map } : state;
}

export function toggleToolCard<S extends ConversationState>(state: S, callId: string): S {
  return mapItems(state, (item) =>
    item.kind === 'tool' && item.card.call_id === callId
      ? { ...item, card: { ...item.card, expanded: !item.card.expanded } }
      : item,
  );
}

// Branches share item ids with their source, so a plan toggled in one shows
// toggled in both: every transcript holding that id changes.
export function togglePlan<S extends ConversationState>(state: S, itemId: string): S {
  return mapItems(state, (item) =>
    item.kind === 'plan' && item.id === itemId
      ? { ...item, plan: { ...item.plan, collapsed: !item.plan.collapsed } }
      : item,
  );
}

export function togglePlanStep<S extends ConversationState>(
  state: S,
  itemId: string,
  stepIndex: number,
): S {
  return mapItems(state, (item) => {
    if (item.kind !== 'plan' || item.id !== itemId) return item;
    const step = item.plan.steps[stepIndex];
    if (!Number.isInteger(stepIndex) || step === undefined) return item;
    const steps = item.plan.steps.slice();
    steps[stepIndex] = { ...step, done: !step.done };
    return { ...item, plan: { ...item.plan, steps } };
  });
}

export function clearSessionMessages<S extends ConversationState>(state: S, sessionId: string): S {
  const sessionMeta = { ...state.sessionMeta };
  delete sessionMeta[sessionId];
  return { ...state, itemsBySession: { ...state.itemsBySession, [sessionId]: [] }, sessionMeta };
}

/** A branch starts with the source's items (same ids); run data is not copied. */
export function copyTranscript<S extends ConversationState>(
  state: S,
  fromId: string,
  toId: string,
): S {
  const source = state.itemsBySession[fromId] ?? [];
  return { ...state, itemsBySession: { ...state.itemsBySession, [toId]: source.slice() } };
}

// ------------------------------------------------------------------ export

function itemText(item: ChatItem): string {
  switch (item.kind) {
    case 'user':
      return `> ${item.text}`;
    case 'assistant':
      return item.text;
    case 'tool':
      return `[工具] ${item.card.tool} ${item.card.args_preview}`;
    case 'error':
      return `[错误] ${item.message}`;
    default:
      return '';
  }
}

/** The transcript as a Markdown document. */
export function exportMarkdown(items: readonly ChatItem[], title: string): string {
  const texts = items.map(itemText).filter((t) => t !== '');
  return `# ${title || '会话记录'}\n\n${texts.join('\n\n')}`;
}

/** A file name for the export, safe on every desktop file system. */
export function exportFileName(title: string): string {
  return `${(title || 'session').replace(/[\\/:*?"<>|]/g, '_')}.md`;
}
