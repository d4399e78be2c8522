// Actions on views, sessions, overlays, appearance and the generic call.
import { saveAppearance } from './appearance';
import type { HistorySync } from './history-sync';
import { entry, withEntry } from './keyed';
import { messageOf, type StoreCore } from './store-core';
import type { AppActions } from './store-types';

type SessionActions = Pick<
  AppActions,
  | 'setView'
  | 'selectSession'
  | 'newSession'
  | 'renameSession'
  | 'deleteSession'
  | 'archiveSession'
  | 'unarchiveSession'
  | 'pinSession'
  | 'setSettingsJump'
  | 'rpcCall'
  | 'setApprovalCenterOpen'
  | 'setAppearance'
  | 'toggleTheme'
  | 'setPaletteOpen'
  | 'setPairOpen'
>;

export function sessionActions(store: StoreCore, history: HistorySync): SessionActions {
  const fireAndForget = (sent: Promise<unknown>) => {
    sent.catch(() => {
      // Local edits stand even when the kernel refuses them.
    });
  };

  return {
    setView: (view) => store.set({ view }),

    selectSession: (sessionId) => {
      let load = false;
      store.update((s) => {
        load = history.wanted(s, sessionId);
        return {
          ...s,
          activeSessionId: sessionId,
          view: 'chat',
          itemsBySession:
            entry(s.itemsBySession, sessionId) === undefined
              ? withEntry(s.itemsBySession, sessionId, [])
              : s.itemsBySession,
        };
      });
      // Without waiting; a failure leaves it to the next selection.
      if (load) void history.load(sessionId);
    },

    newSession: () => store.set({ view: 'home' }),

    renameSession: (sessionId, title) => {
      const trimmed = title.trim();
      if (trimmed === '') return;
      store.update((s) => ({
        ...s,
        sessions: s.sessions.map((x) => (x.session_id === sessionId ? { ...x, title: trimmed } : x)),
      }));
      fireAndForget(store.call('session/update', { session_id: sessionId, title: trimmed }));
    },

    deleteSession: (sessionId) => {
      store.update((s) => ({
        ...s,
        sessions: s.sessions.filter((x) => x.session_id !== sessionId),
        archivedIds: s.archivedIds.filter((id) => id !== sessionId),
        activeSessionId: s.activeSessionId === sessionId ? null : s.activeSessionId,
      }));
      fireAndForget(store.call('session/delete', { session_id: sessionId }));
    },

    archiveSession: (sessionId) => {
      store.update((s) =>
        s.archivedIds.includes(sessionId) ? s : { ...s, archivedIds: [...s.archivedIds, sessionId] },
      );
      fireAndForget(store.call('session/update', { session_id: sessionId, archived: true }));
    },

    unarchiveSession: (sessionId) => {
      store.update((s) =>
        s.archivedIds.includes(sessionId)
          ? { ...s, archivedIds: s.archivedIds.filter((id) => id !== sessionId) }
          : s,
      );
      fireAndForget(store.call('session/update', { session_id: sessionId, archived: false }));
    },

    pinSession: (sessionId) => {
      store.update((s) => {
        const index = s.sessions.findIndex((x) => x.session_id === sessionId);
        if (index <= 0) return s;
        const sessions = s.sessions.slice();
        const [pinned] = sessions.splice(index, 1);
        return { ...s, sessions: [pinned, ...sessions] };
      });
    },

    setSettingsJump: (tab) => store.set({ settingsJump: tab }),

    rpcCall: async (method, params) => {
      try {
        return { ok: true, result: await store.callAny(method, params ?? {}) };
      } catch (err) {
        return { ok: false, error: messageOf(err) };
      }
    },

    setApprovalCenterOpen: (open) => store.set({ approvalCenterOpen: open }),

    setAppearance: (patch) => {
      const appearance = { ...store.getData().appearance, ...patch };
      saveAppearance(store.deps.storage, appearance);
      store.set({ appearance });
    },

    toggleTheme: () => store.update((s) => ({ ...s, theme: s.theme === 'dark' ? 'light' : 'dark' })),
    setPaletteOpen: (open) => store.set({ paletteOpen: open }),
    setPairOpen: (open) => store.set({ pairOpen: open }),
  };
}
