import { bridge } from './bridge';

/** True when the page runs inside the desktop shell (its IPC bridge object is present). */
export function isInShell(): boolean {
  return bridge() !== undefined;
}
