// The archive panel's lists: archived and active sessions, and the search.
import type { SessionSummary } from '@tidewright/shared/types';

export const UNTITLED = '未命名会话';

export function titleOf(session: SessionSummary): string {
  return session.title || UNTITLED;
}

/** The store's sessions split by `archivedIds`, each in the sessions' order. */
export function splitArchived(
  sessions: readonly SessionSummary[],
  archivedIds: readonly string[],
): { archived: SessionSummary[]; active: SessionSummary[] } {
  const ids = new Set(archivedIds);
  return {
    archived: sessions.filter((s) => ids.has(s.session_id)),
    active: sessions.filter((s) => !ids.has(s.session_id)),
  };
}

/** The archived sessions whose shown title holds the trimmed search, case aside. */
export function searchSessions(sessions: readonly SessionSummary[], search: string): SessionSummary[] {
  const needle = search.trim().toLowerCase();
  return sessions.filter((s) => titleOf(s).toLowerCase().includes(needle));
}

/** The workspace caption: the health record's whole `workspace` text, or "工作区". */
export function workspaceCaption(workspace: unknown): string {
  return typeof workspace === 'string' && workspace !== '' ? workspace : '工作区';
}
