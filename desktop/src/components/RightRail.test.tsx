import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, screen } from '@testing-library/react';
import { RightRail } from './RightRail';
import { fakeApp, session } from './app.fixture';
import type { ChatItem } from '../state/store';

afterEach(cleanup);

let seq = 0;
const tool = (name: string): ChatItem => ({
  id: `i${++seq}`,
  ts: 0,
  kind: 'tool',
  card: { call_id: `k${seq}`, tool: name, args_preview: '', status: 'ok', result_preview: '', duration_ms: 1, expanded: false },
});
const plan = (steps: [string, boolean][]): ChatItem => ({
  id: `i${++seq}`,
  ts: 0,
  kind: 'plan',
  plan: { key: 'p', turnId: 't', steps: steps.map(([text, done]) => ({ text, done })), collapsed: false },
});
const skill = (name: string): ChatItem => ({ id: `i${++seq}`, ts: 0, kind: 'skill', skill: { key: 'k', skillId: 's', skillName: name, turnId: 't' } });
const text = (t: string): ChatItem => ({ id: `i${++seq}`, ts: 0, kind: 'user', text: t });

describe('RightRail', () => {
  it('counts only the first six unarchived sessions as background tasks', () => {
    const sessions = Array.from({ length: 7 }, (_, i) => session(`s${i + 1}`, i === 0 ? '' : `T${i + 1}`));
    const app = fakeApp({ sessions, runningBySession: { s7: true } });
    const { container } = app.render(<RightRail />);
    expect(screen.getAllByRole('button')[0].textContent).toBe('后台任务');
    expect(container.querySelectorAll('.rail-task')).toHaveLength(6);
    expect(screen.getByTitle('未命名会话')).toBeTruthy();
    app.set({ runningBySession: { s2: true }, archivedIds: ['s1'] });
    expect(screen.getAllByRole('button')[0].textContent).toBe('后台任务 · 1');
    expect(container.querySelectorAll('.rail-dot.run')).toHaveLength(1);
    fireEvent.click(screen.getByTitle('T3'));
    expect(app.spies.selectSession).toHaveBeenCalledWith('s3');
  });

  it('follows the first session, even an archived one, when none is active, without falling back', () => {
    const app = fakeApp({
      sessions: [session('a'), session('b')],
      archivedIds: ['a'],
      itemsBySession: { a: [plan([['read', true], ['write', false]]), tool('grep')], b: [plan([['other', false]])] },
    });
    const { container } = app.render(<RightRail />);
    const rows = [...container.querySelectorAll('.rail-progress')];
    expect(rows.map((r) => [r.textContent, r.classList.contains('done')])).toEqual([
      ['read', true],
      ['write', false],
    ]);
    expect(container.querySelector('.rail-agent')!.textContent).toContain('grep');
    app.set({ activeSessionId: 'c' });
    expect(screen.getByText('暂无计划进度')).toBeTruthy();
    expect(screen.getByText('暂无子代理')).toBeTruthy();
  });

  it('lists the first 8 tool and skill rows among the last 12 items', () => {
    const items = [tool('old'), text('x'), text('y'), skill(''), ...Array.from({ length: 10 }, (_, i) => tool(`t${i}`))];
    const { container } = fakeApp({ sessions: [session('a')], activeSessionId: 'a', itemsBySession: { a: items } }).render(<RightRail />);
    const labels = [...container.querySelectorAll('.rail-agent-label')].map((e) => e.textContent);
    expect(labels).toEqual(['技能任务', 't0', 't1', 't2', 't3', 't4', 't5', 't6']);
  });

  it('folds a section to its head', () => {
    const { container } = fakeApp({ sessions: [session('a')] }).render(<RightRail />);
    const head = screen.getByText('进度').closest('button')!;
    expect(head.getAttribute('aria-expanded')).toBe('true');
    fireEvent.click(head);
    expect(head.getAttribute('aria-expanded')).toBe('false');
    expect(container.textContent).not.toContain('暂无计划进度');
  });
});
