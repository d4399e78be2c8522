// Actions of the conversation: sending, stopping, approvals, display toggles,
// export, branching and clearing.
import type { SessionSummary } from '@tidewright/shared/types';
import { isRpcError, RPC_ERROR_CODES } from '@tidewright/shared/http-rpc';
import * as conv from './conversation';
import { itemId } from './conversation-types';
import type { HistorySync } from './history-sync';
import { entry } from './keyed';
import { ensureConfig, messageOf, writeConfig, type StoreCore } from './store-core';
import type { AppActions } from './store-types';

/** The message of a prompt that stays refused for its token. */
const UNAUTHORIZED = 'unauthorized';

function isUnauthorizedError(err: unknown): boolean {
  return isRpcError(err) && err.code === RPC_ERROR_CODES.unauthorized;
}

/** First line of the task, cut to 24 UTF-16 units without splitting a surrogate pair. */
export function taskTitle(trimmed: string): string {
  const newline = trimmed.indexOf('\n');
  const line = newline >= 0 ? trimmed.slice(0, newline) : trimmed;
  let cut = line.slice(0, 24);
  const lastCode = cut.charCodeAt(cut.length - 1);
  if (cut.length === 24 && line.length > 24 && lastCode >= 0xd800 && lastCode <= 0xdbff) {
    cut = cut.slice(0, -1);
  }
  return cut;
}

type ConversationActions = Pick<
  AppActions,
  | 'exportSession'
  | 'clearSessionMessages'
  | 'branchSession'
  | 'send'
  | 'runTask'
  | 'interrupt'
  | 'interruptSession'
  | 'toggleToolCard'
  | 'togglePlan'
  | 'togglePlanStep'
  | 'respondApproval'
>;

/**
 * Each session's prompts go to the kernel one after another, in the order
 * typed: the kernel queues them in the order they reach it, and two calls in
 * flight at once (prompts sent again after re-pairing) may reach it in
 * either order. `enter` takes a place; `ready` is null when nothing went
 * before it, else settles once the prompts before have gone out (or failed).
 */
function promptLanes(): (sessionId: string) => { ready: Promise<void> | null; leave: () => void } {
  const lanes = new Map<string, { tail: Promise<void>; waiting: number }>();
  return (sessionId) => {
    const lane = lanes.get(sessionId) ?? { tail: Promise.resolve(), waiting: 0 };
    const ready = lane.waiting > 0 ? lane.tail : null;
    let leave: () => void = () => undefined;
    const done = new Promise<void>((resolve) => (leave = resolve));
    lane.tail = lane.tail.then(() => done);
    lane.waiting += 1;
    lanes.set(sessionId, lane);
    void done.then(() => {
      lane.waiting -= 1;
      if (lane.waiting === 0 && lanes.get(sessionId) === lane) lanes.delete(sessionId);
    });
    return { ready, leave };
  };
}

export function conversationActions(store: StoreCore, history: HistorySync): ConversationActions {
  const now = () => store.now();
  const enterLane = promptLanes();

  /**
   * Sends a prompt. One refused for its token (401) waits, marked as waiting,
   * until the page has paired again and is then sent once more; so is one
   * typed while that pairing runs. Answers false when the prompt failed for
   * good (it then shows an error line).
   */
  const sendTo = async (sessionId: string, text: string): Promise<boolean> => {
    if (!sessionId || text.trim() === '') return true;
    const at = now();
    let promptId = '';
    let held = store.repairing();
    store.update((s) => {
      const next = conv.promptSent(s, sessionId, text, at, held);
      promptId = itemId(next.idSeq, at);
      return next;
    });
    let retried = false;
    let refusal = UNAUTHORIZED;
    const lane = enterLane(sessionId);
    try {
      for (;;) {
        if (held) {
          const paired = await store.afterRepair();
          if (!paired) {
            store.update((s) => conv.promptRefused(s, sessionId, promptId, refusal, now()));
            return false;
          }
          store.update((s) => conv.promptHeld(s, sessionId, promptId, false));
        }
        // Prompts typed before this one reach the kernel first.
        if (lane.ready) await lane.ready;
        try {
          const answer = await store.call('session/prompt', { session_id: sessionId, text });
          store.update((s) => conv.promptAccepted(s, sessionId, promptId, answer.turn_id));
          return true;
        } catch (err) {
          if (isUnauthorizedError(err) && !retried) {
            // Sent again once, as soon as the page has paired again; later prompts wait behind it.
            retried = true;
            held = true;
            refusal = messageOf(err) || UNAUTHORIZED;
            store.update((s) => conv.promptHeld(s, sessionId, promptId, true));
            continue;
          }
          const message = messageOf(err) || String(err);
          store.update((s) => conv.promptRefused(s, sessionId, promptId, message, now()));
          return false;
        }
      }
    } finally {
      lane.leave();
    }
  };

  return {
    exportSession: (sessionId, title) => {
      const items = entry(store.getData().itemsBySession, sessionId) ?? [];
      store.deps.download(conv.exportFileName(title), conv.exportMarkdown(items, title), 'text/markdown');
    },

    clearSessionMessages: (sessionId) => store.update((s) => conv.clearSessionMessages(s, sessionId)),

    branchSession: (sessionId, title) => {
      const at = now();
      const id = `mock-session-${at}`;
      // The kernel has no such session: there is no history to ask for.
      history.markLoaded(id);
      store.update((s) => {
        const source = s.sessions.find((x) => x.session_id === sessionId);
        const summary: SessionSummary = {
          session_id: id,
          title: `${title || source?.title || '会话'}（分支）`,
          created_at: new Date(at).toISOString(),
          message_count: source?.message_count ?? 0,
        };
        const copied = conv.copyTranscript(s, sessionId, id);
        return { ...copied, sessions: [summary, ...s.sessions], activeSessionId: id, view: 'chat' };
      });
    },

    send: async (text) => {
      const sessionId = store.getData().activeSessionId;
      if (sessionId === null) return false;
      return sendTo(sessionId, text);
    },

    runTask: async (text, options) => {
      const trimmed = text.trim();
      if (trimmed === '') return false;
      const title = taskTitle(trimmed);
      let answer;
      try {
        answer = await store.call('session/new', { title });
      } catch {
        return false;
      }
      const sessionId = answer.session_id;
      if (!sessionId) return false;
      // A session made here has no earlier history.
      history.markLoaded(sessionId);
      const summary: SessionSummary = {
        session_id: sessionId,
        title,
        created_at: new Date(now()).toISOString(),
        message_count: 0,
      };
      store.update((s) => ({
        ...s,
        sessions: [summary, ...s.sessions],
        activeSessionId: sessionId,
        view: options?.navigate ? 'chat' : s.view,
      }));
      await sendTo(sessionId, trimmed);
      return true;
    },

    interrupt: async () => {
      const sessionId = store.getData().activeSessionId;
      if (sessionId === null) return;
      try {
        await store.call('session/interrupt', { session_id: sessionId });
      } catch {
        // The turn's own closing event ends it.
      }
    },

    interruptSession: async (sessionId) => {
      try {
        const result = await store.call('session/interrupt', { session_id: sessionId });
        store.update((s) => conv.unqueue(s, sessionId));
        return { ok: true, result };
      } catch (err) {
        // Nothing changes.
        return { ok: false, error: messageOf(err) };
      }
    },

    toggleToolCard: (callId) => store.update((s) => conv.toggleToolCard(s, callId)),
    togglePlan: (itemId) => store.update((s) => conv.togglePlan(s, itemId)),
    togglePlanStep: (itemId, stepIndex) => store.update((s) => conv.togglePlanStep(s, itemId, stepIndex)),

    respondApproval: async (callId, decision, note) => {
      const found = store.getData().approvals.find((a) => a.call_id === callId);
      store.update((s) =>
        s.approvals.some((a) => a.call_id === callId)
          ? { ...s, approvals: s.approvals.filter((a) => a.call_id !== callId) }
          : s,
      );
      try {
        await store.call('approval/respond', {
          call_id: callId,
          approved: decision !== 'deny',
          ...(note ? { note } : {}),
        });
      } catch {
        // The approval stays removed; nothing else waits on this answer.
      }
      if (decision !== 'always' || !found) return;
      // Without the kernel's permissions a patch would replace them whole.
      const config = await ensureConfig(store);
      if (!config) return;
      const permissions = config.permissions ?? {};
      const allowed = permissions.always_allow ?? [];
      if (allowed.includes(found.tool)) return;
      await writeConfig(store, { permissions: { ...permissions, always_allow: [...allowed, found.tool] } });
    },
  };
}
