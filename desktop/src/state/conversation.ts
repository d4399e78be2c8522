// Local changes of the conversation state that do not come from events:
// sending, display toggles, export, branching and clearing.
import {
  EMPTY_RUN_META,
  EMPTY_STATS,
  awaitsTurn,
  isPendingPrompt,
  itemId,
  pendingStart,
  runsHere,
  type ChatItem,
  type ConversationState,
  type PromptPending,
  type SessionRunMeta,
  type UserItem,
} from './conversation-types';
import { entry, keyed, withEntry, withoutEntry } from './keyed';

/** The transcript of a session with one item appended. */
export function appendItem<S extends ConversationState>(
  state: S,
  sessionId: string,
  build: (id: string) => ChatItem,
  now: number,
): S {
  const idSeq = state.idSeq + 1;
  const list = entry(state.itemsBySession, sessionId) ?? [];
  return {
    ...state,
    idSeq,
    itemsBySession: withEntry(state.itemsBySession, sessionId, [...list, build(itemId(idSeq, now))]),
  };
}

function withMeta<S extends ConversationState>(
  state: S,
  sessionId: string,
  patch: Partial<SessionRunMeta>,
): S {
  const meta = entry(state.sessionMeta, sessionId) ?? EMPTY_RUN_META;
  return { ...state, sessionMeta: withEntry(state.sessionMeta, sessionId, { ...meta, ...patch }) };
}

function withRunning<S extends ConversationState>(state: S, sessionId: string, running: boolean): S {
  return { ...state, runningBySession: withEntry(state.runningBySession, sessionId, running) };
}

/**
 * Running and queued as the session's open turn and this page's prompts
 * still waiting make them; no single event or answer sets them otherwise.
 */
export function settleFlags<S extends ConversationState>(state: S, sessionId: string): S {
  const items = entry(state.itemsBySession, sessionId);
  const running = runsHere(items, entry(state.openTurns, sessionId));
  const queued = awaitsTurn(items);
  let next = state;
  if (entry(state.runningBySession, sessionId) !== running) next = withRunning(next, sessionId, running);
  if ((entry(state.sessionMeta, sessionId)?.queued ?? false) !== queued) next = withMeta(next, sessionId, { queued });
  return next;
}

/**
 * Whether a prompt sent now waits behind a turn: the session runs one (this
 * page's or another writer's), or earlier prompts of this page still wait
 * for theirs.
 */
function sessionBusy(state: ConversationState, sessionId: string): boolean {
  const items = entry(state.itemsBySession, sessionId);
  return (
    entry(state.runningBySession, sessionId) === true ||
    entry(state.openTurns, sessionId) !== undefined ||
    !!items?.some((item) => isPendingPrompt(item) || (item.kind === 'assistant' && item.streaming))
  );
}

/**
 * A prompt leaves this page (or, `waiting`, is held until the page has paired
 * again): user line at the end, marked pending until its turn starts;
 * running, queued, statistics cleared.
 */
export function promptSent<S extends ConversationState>(
  state: S,
  sessionId: string,
  text: string,
  now: number,
  held = false,
): S {
  const pending: PromptPending = held ? 'waiting' : sessionBusy(state, sessionId) ? 'queued' : 'sent';
  let next = appendItem(state, sessionId, (id) => ({ id, ts: now, kind: 'user', text, pending }), now);
  next = settleFlags(withMeta(next, sessionId, { startedAt: now }), sessionId);
  return { ...next, stats: EMPTY_STATS };
}

/** Changes the user item `itemId` of the session (nothing when it is gone). */
function withPrompt<S extends ConversationState>(
  state: S,
  sessionId: string,
  promptId: string,
  change: (item: UserItem) => UserItem,
): S {
  const items = entry(state.itemsBySession, sessionId);
  const index = items?.findIndex((item) => item.id === promptId && item.kind === 'user') ?? -1;
  if (!items || index < 0) return state;
  const before = items[index] as UserItem;
  const after = change(before);
  if (after === before) return state;
  const list = items.slice();
  list[index] = after;
  return { ...state, itemsBySession: withEntry(state.itemsBySession, sessionId, list) };
}

/** The kernel took the prompt and named its turn. */
export function promptAccepted<S extends ConversationState>(
  state: S,
  sessionId: string,
  promptId: string,
  turnId: string | undefined,
): S {
  if (!turnId) return state;
  return withPrompt(state, sessionId, promptId, (item) =>
    item.turnId === undefined ? { ...item, turnId } : item,
  );
}

/** The prompt waits for the page to pair again (`held`), or is sent again. */
export function promptHeld<S extends ConversationState>(
  state: S,
  sessionId: string,
  promptId: string,
  held: boolean,
): S {
  const next = withPrompt(state, sessionId, promptId, (item) => {
    if (item.pending === undefined) return item;
    if (held) return { ...item, pending: 'waiting' };
    const busy =
      entry(state.openTurns, sessionId) !== undefined ||
      (entry(state.itemsBySession, sessionId) ?? []).some(
        (other) =>
          other.id !== promptId &&
          ((isPendingPrompt(other) && other.pending !== 'waiting') ||
            (other.kind === 'assistant' && other.streaming)),
      );
    return { ...item, pending: busy ? 'queued' : 'sent' };
  });
  return next === state ? state : settleFlags(next, sessionId);
}

/**
 * The gateway refused a prompt for good: the prompt takes its place after
 * the items before the pending ones, an error line follows it, and the
 * session is idle again unless other prompts still wait.
 */
export function promptRefused<S extends ConversationState>(
  state: S,
  sessionId: string,
  promptId: string,
  message: string,
  now: number,
): S {
  const idSeq = state.idSeq + 1;
  const list = (entry(state.itemsBySession, sessionId) ?? []).slice();
  const index = list.findIndex((item) => item.id === promptId);
  let at = pendingStart(list);
  if (index >= 0 && isPendingPrompt(list[index])) {
    const { pending: _, ...prompt } = list[index] as UserItem;
    list.splice(index, 1);
    at = pendingStart(list);
    list.splice(at, 0, prompt);
    at += 1;
  } else if (index >= 0) {
    at = Math.max(at, index + 1);
  }
  list.splice(at, 0, { id: itemId(idSeq, now), ts: now, kind: 'error', message });
  const next: S = { ...state, idSeq, itemsBySession: withEntry(state.itemsBySession, sessionId, list) };
  // The turn under way, if any, goes on: the session still runs while it does.
  return settleFlags(next, sessionId);
}

export function unqueue<S extends ConversationState>(state: S, sessionId: string): S {
  return withMeta(state, sessionId, { queued: false });
}

/**
 * The session's turn is over though its closing event never arrived (it was
 * sent while the event stream was down): no turn is open, an answer still
 * marked as streaming is finished, and the session runs on only while
 * prompts of this page still wait for their turns.
 */
export function turnOver<S extends ConversationState>(state: S, sessionId: string): S {
  let next = state;
  if (entry(next.openTurns, sessionId) !== undefined) {
    next = { ...next, openTurns: withoutEntry(next.openTurns, sessionId) };
  }
  const items = entry(next.itemsBySession, sessionId);
  if (items?.some((item) => item.kind === 'assistant' && item.streaming)) {
    const finished = items.map((item) =>
      item.kind === 'assistant' && item.streaming ? { ...item, streaming: false } : item,
    );
    next = { ...next, itemsBySession: withEntry(next.itemsBySession, sessionId, finished) };
  }
  return settleFlags(withRunning(next, sessionId, entry(next.runningBySession, sessionId) ?? false), sessionId);
}

/** The session's transcript replaced by `items`; `idSeq` advanced to the ids they used. */
export function setTranscript<S extends ConversationState>(
  state: S,
  sessionId: string,
  items: ChatItem[],
  idSeq: number,
): S {
  return { ...state, idSeq, itemsBySession: withEntry(state.itemsBySession, sessionId, items) };
}

/** Maps every transcript, copying only the lists in which `change` changed an item. */
function mapItems<S extends ConversationState>(
  state: S,
  change: (item: ChatItem) => ChatItem,
): S {
  let map: Record<string, ChatItem[]> | null = null;
  for (const sessionId of Object.keys(state.itemsBySession)) {
    const list = state.itemsBySession[sessionId];
    let copy: ChatItem[] | null = null;
    list.forEach((item, index) => {
      const changed = change(item);
      if (changed === item) return;
      copy ??= list.slice();
      copy[index] = changed;
    });
    if (copy) {
      map ??= keyed(state.itemsBySession);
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
  return {
    ...state,
    itemsBySession: withEntry(state.itemsBySession, sessionId, []),
    sessionMeta: withoutEntry(state.sessionMeta, sessionId),
  };
}

/** A branch starts with the source's items (same ids); run data is not copied. */
export function copyTranscript<S extends ConversationState>(
  state: S,
  fromId: string,
  toId: string,
): S {
  const source = entry(state.itemsBySession, fromId) ?? [];
  return { ...state, itemsBySession: withEntry(state.itemsBySession, toId, source.slice()) };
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
