// The application store as React sees it: one provider that owns the main
// gateway client for the page's life, one context, one hook.
import { createContext, useContext, useLayoutEffect, useState, useSyncExternalStore, type ReactNode } from 'react';
import { pairAndConnect } from '@tidewright/shared/http-rpc';
import { createRpc, loadToken, saveToken } from '../rpc/client';
import { localStorageOrNull } from '../lib/storage';
import { downloadText } from '../lib/system';
import { loadCore } from '../shell/index';
import { isInShell } from '../shell/in-shell';
import { AppStore, type AppState, type StoreDeps } from './app-store';

export * from './conversation-types';
export { assessRisk, foldEvent, foldEvents, type ReceivedEvent } from './fold';
export { exportMarkdown, exportFileName } from './conversation';
export { DEFAULT_APPEARANCE, APPEARANCE_KEY, loadAppearance, type AppearancePrefs } from './appearance';
export {
  AppStore,
  HEALTH_REFRESH_MS,
  type AppActions,
  type AppState,
  type ConfigSaveResult,
  type GroupPatch,
  type MemoryPatch,
  type NewMemory,
  type RpcCallResult,
  type StoreData,
  type StoreDeps,
  type Theme,
  type ViewName,
} from './app-store';
export type { GroupInfo } from '@tidewright/shared/types';

/** Carries the `AppState`; holds nothing outside an `AppProvider`. */
export const AppContext = createContext<AppState | null>(null);

/** Carries a reader of the store as it is at the moment of the call. */
export const LatestAppContext = createContext<(() => AppState) | null>(null);

/** The store wired to the real gateway, storage and shell. */
export function createAppStore(): AppStore {
  const handle = createRpc();
  const deps: StoreDeps = {
    client: handle.client,
    baseUrl: handle.baseUrl,
    storage: localStorageOrNull(),
    storedToken: loadToken(),
    saveToken,
    isInShell,
    pairingInfo: async () => (await loadCore()).invoke<string>('pairing_info'),
    pairAndConnect,
    download: downloadText,
  };
  return new AppStore(deps);
}

export function AppProvider({ children, store: given }: { children?: ReactNode; store?: AppStore }) {
  const [store] = useState(() => given ?? createAppStore());
  // Started before the first frame is painted, not after it: the first paint of
  // the home page is costly in a software-rendered webview, and the gateway
  // exchange can run while it is drawn.
  useLayoutEffect(() => {
    store.start();
    return () => store.stop();
  }, [store]);
  const state = useSyncExternalStore(store.subscribe, store.getState);
  return (
    <LatestAppContext.Provider value={store.getState}>
      <AppContext.Provider value={state}>{children}</AppContext.Provider>
    </LatestAppContext.Provider>
  );
}

export function useApp(): AppState {
  const state = useContext(AppContext);
  if (!state) throw new Error('useApp must be used inside AppProvider');
  return state;
}

/**
 * A reader of the store as it is now. Code that resumes after an awaited action
 * reads through it: the state a render captured before the call is stale by then.
 */
export function useLatestApp(): () => AppState {
  const latest = useContext(LatestAppContext);
  if (!latest) throw new Error('useLatestApp must be used inside AppProvider');
  return latest;
}
