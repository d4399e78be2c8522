import { afterEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, screen, within } from '@testing-library/react';
import type { GroupInfo } from '@tidewright/shared/types';
import { RpcError } from '@tidewright/shared/http-rpc';
import { GroupsPage, MEMBER_DRAG_TYPE } from './GroupsPage';
import { fakeApp, renderWithStore, session, type FakeApp } from './app.fixture';
import { sessionLabel } from '../lib/cockpit';
import type { AppState, ChatItem } from '../state/store';

afterEach(cleanup);

const SESSIONS = ['甲', '乙', '丙', '丁', '戊', '己', '庚'].map((t, i) => session(`gp${i}`, t));
const GROUP: GroupInfo = {
  id: 'g1',
  name: '文档组',
  session_ids: ['gp0', 'gp-gone', 'gp1'],
  created_at: new Date(2026, 2, 5, 9, 5, 7).toISOString(),
};

function renderPage(state: Partial<AppState> = {}): FakeApp {
  const app = fakeApp({ view: 'groups', sessions: SESSIONS, ...state });
  app.render(<GroupsPage />);
  return app;
}

const click = (name: string, root: HTMLElement = document.body) => fireEvent.click(within(root).getByRole('button', { name }));
const notice = () => document.querySelector('.group-notice:not(.group-notice-quiet)')?.textContent ?? '';
const order = () => [...document.querySelectorAll('.group-order-item .group-order-title')].map((e) => e.textContent);
const orderItems = () => [...document.querySelectorAll<HTMLElement>('.group-order-item')];
const pickRow = (title: string) =>
  [...document.querySelectorAll('.group-pick-row')].find((r) => r.querySelector('.group-pick-title')!.textContent === title)!;
const pick = (...titles: string[]) => {
  for (const t of titles) fireEvent.click(pickRow(t));
};
const nameField = () => screen.getByPlaceholderText('例如：文档攻坚组');
const taskField = () => screen.getByLabelText('圆桌任务');

/** A stand-in for the browser's drag data: jsdom has none. */
function dataTransfer(types: Record<string, string> = {}) {
  const data = { ...types };
  return {
    data,
    effectAllowed: 'all',
    dropEffect: 'none',
    get types() {
      return Object.keys(data);
    },
    setData: (type: string, value: string) => void (data[type] = value),
    getData: (type: string) => data[type] ?? '',
  };
}

function drag(from: number, to: number) {
  const dt = dataTransfer();
  const items = orderItems();
  fireEvent.dragStart(items[from], { dataTransfer: dt });
  fireEvent.dragEnter(items[to], { dataTransfer: dt });
  fireEvent.dragOver(items[to], { dataTransfer: dt });
  fireEvent.drop(orderItems()[to], { dataTransfer: dt });
  fireEvent.dragEnd(orderItems()[to], { dataTransfer: dt });
  return dt;
}

describe('GroupsPage list', () => {
  it('loads the groups on mount and shows each card with its members and creation time', () => {
    const app = renderPage({ groups: [GROUP, { ...GROUP, id: 'g2', name: '空组', session_ids: [], created_at: 'soon' }] });
    expect(app.spies.loadGroups).toHaveBeenCalledTimes(1);
    const cards = [...document.querySelectorAll('.group-card')];
    expect(cards.map((c) => c.querySelector('.group-card-name')!.textContent)).toEqual(['文档组', '空组']);
    expect(cards[0].querySelector('.group-card-meta')!.textContent).toBe(`3 成员 · 甲 / ${sessionLabel('gp-gone')} / 乙`);
    expect(cards[0].querySelector('.group-card-time')!.textContent).toBe('3月5日 09:05:07');
    expect(cards[1].querySelector('.group-card-time')!.textContent).toBe('soon');
  });

  it('shows the quiet notice above the empty text while the store holds a group error', () => {
    renderPage({ groupsError: 'Method not found' });
    expect(document.querySelector('.group-notice-quiet')!.textContent).toBe('Method not found——圆桌小组空态，内核支持后自动出现。');
    expect(screen.getByText('还没有圆桌小组。创建一个：选 2-6 个会话、排好发言顺序，然后对小组发任务。')).toBeTruthy();
  });

  it('opens a card, goes back, and shows the list when the open group leaves it', () => {
    const app = renderPage({ groups: [GROUP] });
    fireEvent.click(document.querySelector('.group-card')!);
    expect(document.querySelector('.group-detail-name')!.textContent).toBe('文档组');
    click('← 返回列表');
    expect(document.querySelector('.group-card')).not.toBeNull();
    fireEvent.click(document.querySelector('.group-card')!);
    app.set({ groups: [] });
    expect(document.querySelector('.group-detail')).toBeNull();
    expect(screen.getByText(/还没有圆桌小组/)).toBeTruthy();
  });
});

describe('CreateGroup', () => {
  function openForm(state: Partial<AppState> = {}) {
    const app = renderPage(state);
    click('创建小组');
    return app;
  }

  it('focuses the name, picks at most six in order, and un-picking frees a place at the end', () => {
    openForm();
    expect(document.activeElement).toBe(nameField());
    pick('甲', '乙', '丙', '丁', '戊', '己', '庚');
    expect(order()).toEqual(['甲', '乙', '丙', '丁', '戊', '己']);
    expect(pickRow('庚').className).toBe('group-pick-row lift');
    pick('乙', '庚');
    expect(order()).toEqual(['甲', '丙', '丁', '戊', '己', '庚']);
    expect(pickRow('丙').className).toBe('group-pick-row lift picked');
    expect(document.querySelectorAll('.group-order-num')[5].textContent).toBe('6');
  });

  it('orders by the arrow buttons, which do nothing at the ends', () => {
    openForm();
    pick('甲', '乙', '丙', '丁');
    const press = (index: number, name: '上移' | '下移') => fireEvent.click(within(orderItems()[index]).getByRole('button', { name }));
    press(0, '上移');
    press(3, '下移');
    expect(order()).toEqual(['甲', '乙', '丙', '丁']);
    press(0, '下移');
    expect(order()).toEqual(['乙', '甲', '丙', '丁']);
    press(3, '上移');
    expect(order()).toEqual(['乙', '甲', '丁', '丙']);
  });

  it.each([
    [0, 2, ['乙', '丙', '甲', '丁']],
    [3, 1, ['甲', '丁', '乙', '丙']],
    [1, 1, ['甲', '乙', '丙', '丁']],
  ])('dragging item %i onto item %i gives %j', (from, to, expected) => {
    openForm();
    pick('甲', '乙', '丙', '丁');
    const dt = drag(from, to);
    expect(order()).toEqual(expected);
    expect(dt.data).toEqual({ [MEMBER_DRAG_TYPE]: String(from) });
    expect(dt.effectAllowed).toBe('move');
    expect(document.querySelector('.group-order-item.dragging')).toBeNull();
  });

  it('marks the dragged item, and a drop that carries a member but no drag of this page still reorders', () => {
    openForm();
    pick('甲', '乙', '丙');
    fireEvent.dragStart(orderItems()[2], { dataTransfer: dataTransfer() });
    expect(orderItems()[2].className).toBe('group-order-item dragging');
    fireEvent.dragEnd(orderItems()[2]);
    expect(orderItems()[2].className).toBe('group-order-item');

    const dt = dataTransfer({ [MEMBER_DRAG_TYPE]: '2' });
    const over = fireEvent.dragOver(orderItems()[0], { dataTransfer: dt });
    expect(over).toBe(false); // default prevented: the item accepts the drop
    fireEvent.drop(orderItems()[0], { dataTransfer: dt });
    expect(order()).toEqual(['丙', '甲', '乙']);
  });

  it('leaves files and text dragged over the list alone', () => {
    openForm();
    pick('甲', '乙', '丙');
    const dt = dataTransfer({ Files: '', 'text/plain': '0' });
    expect(fireEvent.dragOver(orderItems()[1], { dataTransfer: dt })).toBe(true);
    expect(fireEvent.drop(orderItems()[1], { dataTransfer: dt })).toBe(true);
    expect(order()).toEqual(['甲', '乙', '丙']);
  });

  it.each([
    ['   ', ['甲'], '给小组起个名字'],
    ['组', ['甲'], '至少选择 2 个会话作为成员'],
  ])('name %j with %j is refused with %j and nothing is sent', (name, picks, text) => {
    const app = openForm();
    fireEvent.change(nameField(), { target: { value: name } });
    pick(...picks);
    click('创建小组');
    expect(notice()).toBe(text);
    expect(app.spies.createGroup).not.toHaveBeenCalled();
  });

  it('sends the trimmed name and the order, and the created group opens at once', async () => {
    const app = openForm();
    app.spies.createGroup.mockImplementation(async (name: string, ids: string[]) => {
      const group = { id: 'new', name, session_ids: ids, created_at: '' };
      app.set({ groups: [group] });
      return group;
    });
    fireEvent.change(nameField(), { target: { value: '  攻坚组 ' } });
    pick('乙', '甲');
    await act(async () => click('创建小组'));
    expect(app.spies.createGroup).toHaveBeenCalledWith('攻坚组', ['gp1', 'gp0']);
    expect(document.querySelector('.group-detail-name')!.textContent).toBe('攻坚组');
  });

  it.each([
    ['the error the store recorded during the call', 'name taken', 'name taken'],
    ['the page’s own text when the store recorded none', null, '内核未启用圆桌小组（groups/* 契约开发中）'],
  ])('a refused creation shows %s', async (_, error, text) => {
    const app = openForm({ groupsError: null });
    app.spies.createGroup.mockImplementation(async () => {
      app.set({ groupsError: error });
      return null;
    });
    fireEvent.change(nameField(), { target: { value: '组' } });
    pick('甲', '乙');
    await act(async () => click('创建小组'));
    expect(notice()).toBe(text);
    expect(document.querySelector('.group-create')).not.toBeNull();
  });

  it('a creation answered after 取消 stays on the list and opens nothing', async () => {
    const app = openForm();
    let answer!: (group: GroupInfo) => void;
    app.spies.createGroup.mockImplementation(() => new Promise<GroupInfo>((resolve) => (answer = resolve)));
    fireEvent.change(nameField(), { target: { value: '组' } });
    pick('甲', '乙');
    click('创建小组');
    click('取消');
    const group = { id: 'late', name: '组', session_ids: ['gp0', 'gp1'], created_at: '' };
    await act(async () => {
      app.set({ groups: [group] });
      answer(group);
    });
    expect(document.querySelector('.group-detail-name')).toBeNull();
    expect(document.querySelector('.group-create')).toBeNull();
    expect(document.querySelector('.group-card-name')!.textContent).toBe('组');
  });

  it('shows the hint without sessions, and cancel goes back to the list', () => {
    const app = openForm({ sessions: [] });
    expect(screen.getByText('还没有会话——先在首页发起任务。')).toBeTruthy();
    click('取消');
    expect(app.spies.createGroup).not.toHaveBeenCalled();
    expect(document.querySelector('.group-create')).toBeNull();
  });
});

describe('GroupDetail', () => {
  function openDetail(state: Partial<AppState> = {}) {
    const app = renderPage({ groups: [GROUP], ...state });
    fireEvent.click(document.querySelector('.group-card')!);
    return app;
  }

  it('shows the head and each member’s last words in speaking order', () => {
    const words: ChatItem[] = [
      { id: 'x1', ts: 1, kind: 'user', text: '写\n文档' },
      { id: 'x2', ts: 2, kind: 'status', text: 'thinking' },
      { id: 'x3', ts: 3, kind: 'assistant', text: '好的', streaming: true },
    ];
    openDetail({ itemsBySession: { gp1: words } });
    expect(document.querySelector('.group-meta')!.textContent).toBe('3 成员 · 创建于 3月5日 09:05:07');
    expect(screen.getByPlaceholderText('对「文档组」发任务，圆桌按序执行…')).toBe(taskField());
    const segs = [...document.querySelectorAll('.group-seg')];
    expect(segs.map((s) => s.querySelector('.group-seg-head')!.textContent)).toEqual([
      '甲' + sessionLabel('gp0'),
      '未命名会话' + sessionLabel('gp-gone'),
      '乙' + sessionLabel('gp1'),
    ]);
    expect(segs[0].querySelector('.group-seg-empty')!.textContent).toBe('该成员暂无发言记录。');
    expect([...segs[2].querySelectorAll('.group-msg')].map((m) => [m.className, m.textContent])).toEqual([
      ['group-msg user', '指令写 文档'],
      ['group-msg assistant', '发言好的'],
    ]);
  });

  it('Enter sends the trimmed task but not while an input method composes, then empties the field and reloads', async () => {
    const app = openDetail();
    app.spies.roundtable.mockResolvedValue(['t1', 't2', 't3']);
    fireEvent.change(taskField(), { target: { value: '  总结进展 ' } });
    fireEvent.keyDown(taskField(), { key: 'Enter', keyCode: 229 });
    fireEvent.keyDown(taskField(), { key: 'Enter', isComposing: true });
    expect(app.spies.roundtable).not.toHaveBeenCalled();
    await act(async () => void fireEvent.keyDown(taskField(), { key: 'Enter' }));
    expect(app.spies.roundtable).toHaveBeenCalledWith('g1', '总结进展');
    expect(notice()).toBe('圆桌执行已提交（3 个 turn，按发言顺序跑）');
    expect((taskField() as HTMLInputElement).value).toBe('');
    expect(app.spies.loadGroups).toHaveBeenCalledTimes(2);
  });

  it('a blank task sends nothing', () => {
    const app = openDetail();
    fireEvent.change(taskField(), { target: { value: '   ' } });
    click('圆桌执行');
    expect(app.spies.roundtable).not.toHaveBeenCalled();
  });

  it.each([
    ['the store’s error', 'group has no sessions', 'group has no sessions'],
    ['the page’s own text', null, '内核未启用 groups/roundtable（契约开发中）'],
  ])('a refused task keeps the text and shows %s', async (_, error, text) => {
    const app = openDetail();
    app.spies.roundtable.mockImplementation(async () => {
      app.set({ groupsError: error });
      return null;
    });
    fireEvent.change(taskField(), { target: { value: '总结' } });
    await act(async () => click('圆桌执行'));
    expect(notice()).toBe(text);
    expect((taskField() as HTMLInputElement).value).toBe('总结');
  });

  it('dissolves without asking and goes back to the list; a refusal stays with its notice', async () => {
    const app = openDetail();
    app.spies.deleteGroup.mockImplementationOnce(async () => {
      app.set({ groupsError: null });
      return false;
    });
    await act(async () => click('解散'));
    expect(app.spies.deleteGroup).toHaveBeenCalledWith('g1');
    expect(notice()).toBe('删除失败');
    app.spies.deleteGroup.mockResolvedValueOnce(true);
    await act(async () => click('解散'));
    expect(document.querySelector('.group-detail')).toBeNull();
  });
});

describe('GroupsPage with the store', () => {
  it('a creation the kernel refuses shows the kernel’s own message', async () => {
    const { client } = await renderWithStore(<GroupsPage />, {
      'session/list': { sessions: SESSIONS.slice(0, 2) },
      'groups/list': { groups: [] },
      'groups/create': () => {
        throw new RpcError('unknown session: gp1', -32602);
      },
    });
    click('创建小组');
    fireEvent.change(nameField(), { target: { value: '组' } });
    pick('甲', '乙');
    click('创建小组');
    expect(await screen.findByText('unknown session: gp1')).toBeTruthy();
    expect(client.paramsOf('groups/create')).toEqual([{ name: '组', session_ids: ['gp0', 'gp1'] }]);
  });
});
