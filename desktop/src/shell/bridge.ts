/**
 * The object that the desktop shell injects into the page at document start.
 * Kept out of core.ts so that isInShell does not pull the command chunk into
 * the main bundle.
 */
export interface ShellBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Registers a page callback that the shell can run by id (used for events). */
  transformCallback(fn: (payload: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
}

declare global {
  interface Window {
    __TIDEWRIGHT_IPC__?: ShellBridge;
  }
}

export function bridge(): ShellBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__TIDEWRIGHT_IPC__;
}
