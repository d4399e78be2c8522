// Reading sessions' history into their transcripts: when a session is opened
// whose history was never loaded, and again after the event stream was down,
// since the kernel keeps no backlog of the events sent meanwhile.
import type { HistoryMessage, KernelEvent } from '@tidewright/shared/types';
import { setTranscript, settleFlags, turnOver } from './conversation';
import { GLOBAL_BUCKET, pendingPrompts } from './conversation-types';
import { foldEvent } from './fold';
import { mergeHistory } from './history-merge';
import { entry } from './keyed';
import { HISTORY_LIMIT, newestOnly, type StoreCore } from './store-core';
import type { StoreData } from './store-types';

export interface HistorySync {
  /** Whether opening the session should load its history: never loaded, or an empty transcript. */
  wanted(state: StoreData, sessionId: string): boolean;
  /** Loads and merges the session's history; a failure leaves it to be asked again. */
  load(sessionId: string): Promise<void>;
  /** The session has no earlier history to load (made here: a new task, a branch). */
  markLoaded(sessionId: string): void;
  /**
   * After the event stream opened again: the history of every running or
   * queued session and of the active one is merged in, and a turn that ended
   * meanwhile is ended here too; other sessions read theirs when next opened.
   */
  catchUp(): Promise<void>;
}

const busy = (s: StoreData, id: string) =>
  entry(s.runningBySession, id) === true || entry(s.sessionMeta, id)?.queued === true;

const queued = (s: StoreData, id: string) => entry(s.sessionMeta, id)?.queued === true;

export function historySync(store: StoreCore): HistorySync {
  const loaded = new Set<string>();
  /** Sessions whose transcripts hold their history up to their items (read once, or made here). */
  const known = new Set<string>();
  const requests = newestOnly();

  /** The newest answer of `session/history`, or null (failed, or overtaken by a newer read). */
  const read = async (sessionId: string): Promise<HistoryMessage[] | null> => {
    const isNewest = requests.begin(sessionId);
    let answer;
    try {
      answer = await store.call('session/history', { session_id: sessionId, limit: HISTORY_LIMIT });
    } catch {
      return null;
    }
    return isNewest() ? answer.messages : null;
  };

  /** Merges the messages in; answers whether they show the session's last turn ended. */
  const merge = (sessionId: string, messages: readonly HistoryMessage[]): boolean => {
    let ended = false;
    store.update((s) => {
      const current = entry(s.itemsBySession, sessionId);
      const merged = mergeHistory(current ?? [], messages, s.idSeq, store.now(), { known: known.has(sessionId) });
      ended = merged.ended;
      if (merged.items === current) return s;
      // Prompts the kernel turned out to have started no longer wait.
      return settleFlags(setTranscript(s, sessionId, merged.items, merged.idSeq), sessionId);
    });
    loaded.add(sessionId);
    known.add(sessionId);
    return ended;
  };

  /** The session's trace as events of the session, oldest first; null when it cannot be read. */
  const traceOf = async (sessionId: string): Promise<KernelEvent[] | null> => {
    let answer;
    try {
      answer = await store.call('trace/list', { session_id: sessionId, limit: HISTORY_LIMIT });
    } catch {
      return null;
    }
    return answer.events.map(({ kind, data }) => ({ ...data, kind, session_id: sessionId }) as KernelEvent);
  };

  /**
   * The event that closed the session's last turn: null while a turn is under
   * way, undefined when the trace cannot tell.
   */
  const closingOf = (events: readonly KernelEvent[]): KernelEvent | null | undefined => {
    for (let i = events.length - 1; i >= 0; i -= 1) {
      const { kind } = events[i];
      if (kind === 'turn_start') return null;
      if (kind === 'turn_end' || kind === 'error') return events[i];
    }
    return undefined;
  };

  /** Turns of this page's waiting prompts that the trace shows ended (no answer kept, say). */
  const endedWhileAway = (s: StoreData, sessionId: string, events: readonly KernelEvent[]): KernelEvent[] => {
    const named = new Set<string>();
    for (const prompt of pendingPrompts(entry(s.itemsBySession, sessionId) ?? [])) {
      if (prompt.turnId !== undefined) named.add(prompt.turnId);
    }
    return events.filter(
      (e) => (e.kind === 'turn_end' || e.kind === 'error') && typeof e.turn_id === 'string' && named.has(e.turn_id),
    );
  };

  const catchUpSession = async (sessionId: string): Promise<void> => {
    const messages = await read(sessionId);
    const ended = messages !== null && merge(sessionId, messages);
    if (!busy(store.getData(), sessionId)) return;
    const events = await traceOf(sessionId);
    const folded = new Set<KernelEvent>();
    if (events !== null) {
      store.update((s) =>
        endedWhileAway(s, sessionId, events).reduce((acc, e) => {
          folded.add(e);
          return foldEvent(acc, e, store.now());
        }, s),
      );
    }
    // A queued prompt's turn may not have started yet: an older turn's end in
    // the trace says nothing about it.
    if (!queued(store.getData(), sessionId)) {
      const closing = events === null ? undefined : closingOf(events);
      if (closing === null) return;
      if (closing !== undefined) {
        store.update((s) =>
          busy(s, sessionId) && !queued(s, sessionId)
            ? turnOver(folded.has(closing) ? s : foldEvent(s, closing, store.now()), sessionId)
            : s,
        );
        return;
      }
    }
    if (ended) store.update((s) => (busy(s, sessionId) ? turnOver(s, sessionId) : s));
  };

  return {
    wanted: (state, sessionId) =>
      !loaded.has(sessionId) || (entry(state.itemsBySession, sessionId)?.length ?? 0) === 0,

    load: async (sessionId) => {
      const messages = await read(sessionId);
      if (messages !== null) merge(sessionId, messages);
    },

    markLoaded: (sessionId) => {
      loaded.add(sessionId);
      known.add(sessionId);
    },

    catchUp: async () => {
      // Any session may have missed events: the next opening of one not read
      // back here reads its history again (merging adds only what is missing).
      loaded.clear();
      const s = store.getData();
      const ids = new Set<string>();
      for (const id of Object.keys(s.runningBySession)) if (busy(s, id)) ids.add(id);
      for (const id of Object.keys(s.sessionMeta)) if (busy(s, id)) ids.add(id);
      if (s.activeSessionId !== null) ids.add(s.activeSessionId);
      ids.delete(GLOBAL_BUCKET);
      await Promise.all([...ids].map(catchUpSession));
    },
  };
}
