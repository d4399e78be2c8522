// The worktree panel's list: the kernel's entries and the time and text filter.

export interface WorktreeEntry {
  /** Also the entry's key. */
  path: string;
  branch: string;
  created_at?: string;
}

export type WorktreeFilter = 'all' | 'recent' | 'older';

export const WEEK_MS = 604_800_000;

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The entries of a `worktree/list` answer; none when it holds no list. */
export function worktreesOf(result: unknown): WorktreeEntry[] {
  const list = isObject(result) ? result.worktrees : undefined;
  if (!Array.isArray(list)) return [];
  return list
    .filter(isObject)
    .map((w) => ({
      ...w,
      path: typeof w.path === 'string' ? w.path : '',
      branch: typeof w.branch === 'string' ? w.branch : '',
      ...(typeof w.created_at === 'string' ? { created_at: w.created_at } : {}),
    })) as WorktreeEntry[];
}

function matchesTime(entry: WorktreeEntry, filter: WorktreeFilter, now: number): boolean {
  if (filter === 'all') return true;
  if (entry.created_at === undefined) return filter === 'recent';
  const created = Date.parse(entry.created_at);
  // A date that cannot be read has no age: it shows only under "all".
  if (Number.isNaN(created)) return false;
  const age = now - created;
  return filter === 'recent' ? age < WEEK_MS : age >= WEEK_MS;
}

/** The entries shown: the untrimmed search in branch and path, and the time filter. */
export function filterWorktrees(
  list: readonly WorktreeEntry[],
  filter: WorktreeFilter,
  search: string,
  now: number,
): WorktreeEntry[] {
  const needle = search.toLowerCase();
  return list.filter(
    (w) => (needle === '' || (w.branch + ' ' + w.path).toLowerCase().includes(needle)) && matchesTime(w, filter, now),
  );
}
