import { describe, expect, it } from 'vitest';
import type { SessionSummary } from '@tidewright/shared/types';
import { searchSessions, splitArchived, workspaceCaption } from './archive';

const s = (session_id: string, title: string) => ({ session_id, title, created_at: '', message_count: 0 }) as SessionSummary;
const SESSIONS = [s('a', 'Release Notes'), s('b', ''), s('c', '修复登录'), s('d', 'release plan')];

describe('archive lists', () => {
  it('splits the sessions by the archived ids, keeping their order', () => {
    const { archived, active } = splitArchived(SESSIONS, ['d', 'a', 'gone']);
    expect(archived.map((x) => x.session_id)).toEqual(['a', 'd']);
    expect(active.map((x) => x.session_id)).toEqual(['b', 'c']);
  });

  it.each([
    ['', ['a', 'b', 'c', 'd']],
    ['  RELEASE ', ['a', 'd']],
    ['未命名', ['b']],
    ['登录', ['c']],
    ['nothing', []],
  ])('the search %j shows %j', (search, want) => {
    expect(searchSessions(SESSIONS, search).map((x) => x.session_id)).toEqual(want);
  });

  it.each([
    ['/home/me/projects/app', '/home/me/projects/app'],
    ['', '工作区'],
    [undefined, '工作区'],
  ])('the workspace caption of %j is %j', (workspace, caption) => {
    expect(workspaceCaption(workspace)).toBe(caption);
  });
});
