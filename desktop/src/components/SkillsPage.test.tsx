import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import type { EvolutionEvent, SkillDetail, SkillInfo } from '@tidewright/shared/types';
import { RpcError } from '@tidewright/shared/http-rpc';
import { SkillsPage } from './SkillsPage';
import { fakeApp, renderWithStore, settleCalls, type FakeApp } from './app.fixture';
import type { AppState } from '../state/store';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const skill = (id: string, over: Partial<SkillInfo> = {}): SkillInfo => ({
  id,
  name: `技能${id}`,
  description: `描述${id}`,
  source: 'extracted',
  ...over,
});
const detail = (id: string, over: Partial<SkillDetail> = {}): SkillDetail => ({
  ...skill(id),
  body: `# body ${id}`,
  history: [],
  ...over,
});

const LIBRARY = [
  skill('a', { keywords: ['alpha', 'x', 'y', 'z'], uses: 12, success_rate: 0.92 }),
  skill('b', { source: 'user', enabled: false, success_rate: 1.5 }),
  skill('c', { triggers: ['deploy'] }),
];

function renderPage(state: Partial<AppState> = {}): FakeApp {
  const app = fakeApp({ view: 'skills', skills: LIBRARY, ...state });
  app.render(<SkillsPage />);
  return app;
}

const cardNames = () => [...document.querySelectorAll('.skill-card .skill-name')].map((e) => e.textContent);
const card = (name: string) =>
  [...document.querySelectorAll('.skill-card')].find((c) => c.querySelector('.skill-name')!.textContent === name) as HTMLElement;
const drawerTitle = () => drawer()!.querySelector('h3')!.textContent;
const drawer = () => screen.queryByRole('dialog', { name: '技能详情' });
const openCard = (name: string) => fireEvent.click(within(card(name)).getByTitle('查看详情'));

describe('SkillsPage library', () => {
  it('loads the list on mount and narrows it by filter chip and search, counting what shows', () => {
    const app = renderPage();
    expect(app.spies.loadSkills).toHaveBeenCalledTimes(1);
    expect(cardNames()).toEqual(['技能a', '技能b', '技能c']);
    expect(screen.getByText('3 项')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: '已停用' }));
    expect(cardNames()).toEqual(['技能b']);
    fireEvent.click(screen.getByRole('button', { name: '已启用' }));
    fireEvent.change(screen.getByPlaceholderText('搜索技能（名称 / 描述 / 关键词）'), { target: { value: ' DEPLOY ' } });
    expect(cardNames()).toEqual(['技能c']);
    expect(screen.getByText('1 项')).toBeTruthy();
    fireEvent.change(screen.getByPlaceholderText('搜索技能（名称 / 描述 / 关键词）'), { target: { value: 'nothing' } });
    expect(screen.getByText('没有匹配的技能')).toBeTruthy();
  });

  it.each([
    [{ skills: [], skillsError: 'Method not found', skillsLoading: false }, '内核暂未提供技能数据（可能是 mock 模式或旧版本内核）。'],
    [{ skills: [], skillsError: null, skillsLoading: true }, '加载中…'],
    [{ skills: [], skillsError: null, skillsLoading: false }, '没有匹配的技能'],
    [{ skillsError: 'switch failed', skillsLoading: true }, '技能a'],
  ])('with %j the body shows %j', (state, text) => {
    renderPage(state);
    expect(screen.getByText(text)).toBeTruthy();
  });

  it('the degrade note shows the error and retries the load', () => {
    const app = renderPage({ skills: [], skillsError: 'Method not found' });
    expect(screen.getByText('Method not found')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '重试' }));
    expect(app.spies.loadSkills).toHaveBeenCalledTimes(2);
  });

  it('a card shows its tags, use count, bar and unclamped rate, and its switch asks for the opposite state', () => {
    const app = renderPage();
    const a = card('技能a');
    expect([...a.querySelectorAll('.skill-meta .tagx')].map((t) => t.textContent)).toEqual(['alpha', 'x', 'y']);
    expect(a.querySelector('.skill-meta')!.textContent).toContain('使用 12 次');
    const b = card('技能b');
    expect(b.className).toBe('skill-card skill-off');
    expect(b.querySelector('.tagx-user')!.textContent).toBe('用户编写');
    expect(b.querySelector('.skill-rate')!.textContent).toBe('成功率  150%');
    expect(b.querySelector<HTMLElement>('.success-bar i')!.style.width).toBe('100%');
    expect(b.querySelector('.success-bar i')!.getAttribute('data-rate')).toBe('high');

    const on = within(a).getByRole('switch');
    expect([on.getAttribute('aria-checked'), on.title]).toEqual(['true', '点击停用']);
    fireEvent.click(on);
    const off = within(b).getByRole('switch');
    expect([off.getAttribute('aria-checked'), off.title]).toEqual(['false', '点击启用']);
    fireEvent.click(off);
    expect(app.spies.setSkillEnabled.mock.calls).toEqual([
      ['a', false],
      ['b', true],
    ]);
  });
});

describe('SkillsPage evolution tab', () => {
  const EVENTS: EvolutionEvent[] = [
    { id: 'e1', kind: 'skill_retired', created_at: 'bad', summary: '退休了', evidence: '' },
    { id: 'e2', kind: 'new_kind', created_at: '2026-03-05T09:05:00Z', summary: '新事件', evidence: 'proof' },
  ];
  const toEvolution = () => fireEvent.click(screen.getByRole('tab', { name: '进化时间线' }));

  it.each([
    ['an empty, unfailed list', 1, { evolution: [], evolutionError: null }],
    ['a failed earlier load', 0, { evolution: [], evolutionError: 'nope' }],
    ['events held from an earlier visit', 0, { evolution: EVENTS, evolutionError: null }],
  ])('with %s, opening the tab loads %i times', (_, loads, state) => {
    const app = renderPage(state);
    expect(app.spies.loadEvolution).not.toHaveBeenCalled();
    toEvolution();
    expect(app.spies.loadEvolution).toHaveBeenCalledTimes(loads);
    // Going back and forth loads again only while the list is still empty and unfailed.
    fireEvent.click(screen.getByRole('tab', { name: '技能库' }));
    toEvolution();
    expect(app.spies.loadEvolution).toHaveBeenCalledTimes(loads * 2);
  });

  it('shows the degrade note with retry, the empty text, and the timeline with refresh', () => {
    const app = renderPage({ evolution: [], evolutionError: 'nope' });
    toEvolution();
    expect(screen.getByText('内核暂未提供进化事件（可能是 mock 模式或旧版本内核）。')).toBeTruthy();
    expect(screen.getByText('nope')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '重试' }));
    expect(app.spies.loadEvolution).toHaveBeenCalledTimes(1);

    app.set({ evolutionError: null });
    expect(screen.getByText('暂无进化事件')).toBeTruthy();
    app.set({ evolution: EVENTS });
    const items = [...document.querySelectorAll('.evo-item')];
    expect(items.map((i) => i.className)).toEqual(['evo-item evo-retired', 'evo-item evo-other']);
    expect(items.map((i) => i.getAttribute('data-flip-id'))).toEqual(['evo-e1', 'evo-e2']);
    expect(items[0].querySelector('.evo-time')!.textContent).toBe('');
    expect(items[0].querySelector('.evo-evidence')).toBeNull();
    expect(items[1].querySelector('.evo-icon')!.textContent).toBe('·');
    expect(items[1].querySelector('.evo-kind')!.textContent).toBe('事件');
    expect(items[1].querySelector('.evo-evidence')!.textContent).toBe('proof');
    fireEvent.click(screen.getByRole('button', { name: '刷新' }));
    expect(app.spies.loadEvolution).toHaveBeenCalledTimes(2);
  });
});

describe('SkillsPage drawer', () => {
  it('opens at once on a card press, shows loading then the detail, and closes from the overlay but not from inside', () => {
    const app = renderPage();
    expect(drawer()).toBeNull();
    openCard('技能a');
    expect(app.spies.openSkill).toHaveBeenCalledWith('a');
    expect(within(drawer()!).getByText('选择一个技能查看详情')).toBeTruthy();
    app.set({ skillDetailLoading: true });
    expect(drawerTitle()).toBe('技能详情');
    expect(within(drawer()!).getByText('加载中…')).toBeTruthy();

    app.set({
      skillDetailLoading: false,
      skillDetail: detail('a', { uses: 12, success_rate: 0.92, history: [{ at: 'garbage', event: 'created' }], created_at: 'bad' }),
    });
    const d = drawer()!;
    expect(drawerTitle()).toBe('技能a');
    expect(d.querySelector('.skill-body-pre')!.textContent).toBe('# body a');
    expect(d.querySelector('.skill-meta')!.textContent).toBe('自动生成使用 12 次成功率 92%');
    expect([...d.querySelectorAll('.skill-history > div')].map((r) => [r.children[0].textContent, r.children[1].textContent])).toEqual([
      ['', 'created'],
    ]);

    fireEvent.click(d);
    expect(app.spies.closeSkill).not.toHaveBeenCalled();
    fireEvent.click(document.querySelector('.drawer-overlay')!);
    expect(app.spies.closeSkill).toHaveBeenCalledTimes(1);
    app.set({ skillDetail: null });
    expect(drawer()).toBeNull();

    openCard('技能b');
    fireEvent.click(within(drawer()!).getByRole('button', { name: '关闭' }));
    expect(app.spies.closeSkill).toHaveBeenCalledTimes(2);
    expect(drawer()).toBeNull();
  });

  it('slides in at the next animation frame', () => {
    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame'] });
    renderPage();
    openCard('技能a');
    expect(document.querySelector('.skill-drawer')!.className).toBe('skill-drawer');
    act(() => void vi.advanceTimersToNextFrame());
    expect(document.querySelector('.skill-drawer')!.className).toBe('skill-drawer in');
    expect(document.querySelector('.drawer-overlay')!.className).toBe('drawer-overlay in');
  });

  it('a detail still held when the page is shown opens the drawer at once', () => {
    renderPage({ skillDetail: detail('c', { body: '' }) });
    expect(within(drawer()!).getByText('（空）')).toBeTruthy();
    expect(within(drawer()!).getByText('暂无历史')).toBeTruthy();
  });

  it.each([
    ['a switch failed before', '选择一个技能查看详情', { skillsError: '技能开关失败', skillDetailError: null }],
    ['the detail failed', '技能详情不可用：Method not found', { skillsError: '技能开关失败', skillDetailError: 'Method not found' }],
  ])('when %s the unavailable text reads %j', (_, text, state) => {
    const app = renderPage();
    openCard('技能a');
    app.set(state);
    expect(within(drawer()!).getByText(text)).toBeTruthy();
  });

  it('the action shows the listed state and alternates with each press', () => {
    const app = renderPage({ skillDetail: detail('a', { enabled: false }) });
    app.spies.setSkillEnabled.mockImplementation(async (id: string, enabled: boolean) => {
      app.set({ skills: app.state.skills.map((s) => (s.id === id ? { ...s, enabled } : s)) });
    });
    const d = drawer()!;
    // The list holds the skill (enabled by default): its entry wins over the detail's own field.
    fireEvent.click(within(d).getByRole('button', { name: '停用技能' }));
    expect(card('技能a').className).toBe('skill-card skill-off');
    fireEvent.click(within(d).getByRole('button', { name: '启用技能' }));
    expect(within(d).getByRole('button', { name: '停用技能' }).className).toBe('btn btn-ghost');
    expect(app.spies.setSkillEnabled.mock.calls).toEqual([
      ['a', false],
      ['a', true],
    ]);
  });
});

describe('SkillsPage with the store', () => {
  it('a detail asked for first but answered last never replaces the one asked for after it', async () => {
    let answerA!: (d: SkillDetail) => void;
    await renderWithStore(<SkillsPage />, {
      'skills/list': { skills: LIBRARY },
      'skills/get': (p: Record<string, unknown>) =>
        p.id === 'a' ? new Promise<SkillDetail>((r) => (answerA = r)) : detail('b', { body: 'B body' }),
    });
    await screen.findByText('技能a');
    openCard('技能a');
    openCard('技能b');
    await within(drawer()!).findByText('B body');
    answerA(detail('a', { body: 'A body' }));
    await settleCalls();
    expect(drawerTitle()).toBe('技能b');
    expect(within(drawer()!).queryByText('A body')).toBeNull();
  });

  it('a detail the kernel cannot give keeps showing its own error when a switch fails after it', async () => {
    let refuseSwitch!: (err: unknown) => void;
    await renderWithStore(<SkillsPage />, {
      'skills/list': { skills: LIBRARY },
      'skills/set_enabled': () => new Promise((_, reject) => (refuseSwitch = reject)),
      'skills/get': () => {
        throw new RpcError('no detail here', -32601);
      },
    });
    await screen.findByText('技能a');
    fireEvent.click(within(card('技能a')).getByRole('switch'));
    openCard('技能c');
    await within(drawer()!).findByText('技能详情不可用：no detail here');
    refuseSwitch(new RpcError('switch refused', -32000));
    await settleCalls();
    expect(within(drawer()!).getByText('技能详情不可用：no detail here')).toBeTruthy();
    // The failed switch turned back; the list stays on screen.
    expect(within(card('技能a')).getByRole('switch').getAttribute('aria-checked')).toBe('true');
  });
});
