/**
 * The shell's script interface, loaded on demand: each module becomes a
 * chunk of its own (the main bundle only holds these loaders).
 */
import type { ShellWindow } from './window';

export type { ShellWindow } from './window';

/** The command interface (`invoke`). */
export function loadCore(): Promise<typeof import('./core')> {
  return import('./core');
}

/** The page's current window. */
export async function loadWindow(): Promise<ShellWindow> {
  const mod = await import('./window');
  return mod.getCurrentWindow();
}
