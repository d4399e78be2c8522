import { describe, expect, it } from 'vitest';
import { filterWorktrees, worktreesOf, type WorktreeEntry, type WorktreeFilter } from './worktrees';

const NOW = Date.UTC(2026, 5, 20, 12, 0, 0);
const DAY = 86_400_000;
const iso = (ms: number) => new Date(ms).toISOString();

const LIST: WorktreeEntry[] = [
  { path: '/w/old', branch: 'feature/Old', created_at: iso(NOW - 8 * DAY) },
  { path: '/w/new', branch: 'fix-new', created_at: iso(NOW - 2 * DAY) },
  { path: '/w/edge', branch: 'edge', created_at: iso(NOW - 7 * DAY) },
  { path: '/w/none', branch: 'undated' },
  { path: '/w/bad', branch: 'garbled', created_at: 'not a date' },
];
const branches = (filter: WorktreeFilter, search = '') => filterWorktrees(LIST, filter, search, NOW).map((w) => w.branch);

describe('worktree filter', () => {
  it.each([
    ['all', ['feature/Old', 'fix-new', 'edge', 'undated', 'garbled']],
    ['recent', ['fix-new', 'undated']],
    ['older', ['feature/Old', 'edge']],
  ] as const)('%s shows %j', (filter, want) => {
    expect(branches(filter)).toEqual(want);
  });

  it.each([
    ['OLD', ['feature/Old']],
    ['/w/n', ['fix-new', 'undated']],
    ['fix-new /w', ['fix-new']],
    [' edge', []],
  ])('the search %j (case aside, untrimmed) over branch and path shows %j', (search, want) => {
    expect(branches('all', search)).toEqual(want);
  });

  it('reads the list from an answer, none from anything else', () => {
    expect(worktreesOf({ worktrees: [{ path: '/a', branch: 'a', head: 'abc' }, 'junk'] })).toEqual([{ path: '/a', branch: 'a', head: 'abc' }]);
    expect(worktreesOf({})).toEqual([]);
    expect(worktreesOf(null)).toEqual([]);
  });
});
