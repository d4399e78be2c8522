import type { ShellBridge } from './bridge';

// Read directly (not through bridge.ts) so that this chunk imports nothing
// from the main bundle.
function bridge(): ShellBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__TIDEWRIGHT_IPC__;
}

function requireBridge(): ShellBridge {
  const b = bridge();
  if (!b) throw new Error('not running inside the Tidewright desktop shell');
  return b;
}

/**
 * Calls a shell command: the shell's own ("pairing_info") or a built-in one
 * ("plugin:window|minimize"). Rejects with the shell's error text.
 */
export async function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  return (await requireBridge().invoke(cmd, args)) as T;
}

/** Makes `fn` callable by the shell; gives the id the shell calls it by. */
export function transformCallback(fn: (payload: unknown) => void, once = false): number {
  return requireBridge().transformCallback(fn, once);
}

export function unregisterCallback(id: number): void {
  bridge()?.unregisterCallback(id);
}
