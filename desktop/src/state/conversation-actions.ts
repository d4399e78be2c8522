// Actions of the conversation: sending, stopping, approvals, display toggles,
// export, branching and clearing.
import type { SessionSummary } from '@tidewright/shared/types';
import * as conv from './conversation';
import type { HistorySync } from './history-sync';
import { entry } from './keyed';
import { ensureConfig, isObject, messageOf, writeConfig, type StoreCore } from './store-core';
import type { AppActions } from './store-types';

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

export function conversationActions(store: StoreCore, history: HistorySync): ConversationActions {
  const now = () => store.now();

  const sendTo = async (sessionId: string, text: string): Promise<void> => {
    if (!sessionId || text.trim() === '') return;
    store.update((s) => conv.promptSent(s, sessionId, text, now()));
    try {
      await store.call('session/prompt', { session_id: sessionId, text });
    } catch (err) {
      const message = messageOf(err) || String(err);
      store.update((s) => conv.promptRefused(s, sessionId, message, now()));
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
      if (sessionId === null) return;
      await sendTo(sessionId, text);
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
      const sessionId: unknown = answer?.session_id;
      if (typeof sessionId !== 'string' || sessionId === '') return false;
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
      const permissions = isObject(config.permissions) ? config.permissions : {};
      const allowed = Array.isArray(permissions.always_allow) ? (permissions.always_allow as unknown[]) : [];
      if (allowed.includes(found.tool)) return;
      await writeConfig(store, { permissions: { ...permissions, always_allow: [...allowed, found.tool] } });
    },
  };
}
