import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen, within } from '@testing-library/react';
import { Sidebar, menuTransform } from './Sidebar';
import { fakeApp, session } from './app.fixture';

afterEach(cleanup);

const many = (n: number) => Array.from({ length: n }, (_, i) => session(`s${i + 1}`, `Task ${i + 1}`));

function rowTitles(container: HTMLElement) {
  return [...container.querySelectorAll('.session-item')].map((el) => el.textContent);
}

describe('Sidebar session tree', () => {
  it('lists the first ten sessions that are not archived, counting every session', () => {
    const sessions = many(12);
    const app = fakeApp({ sessions, archivedIds: ['s2', 's5'] });
    const { container } = app.render(<Sidebar />);
    const titles = rowTitles(container);
    expect(titles).toHaveLength(10);
    expect(titles[0]).toBe('Task 1');
    expect(titles).not.toContain('Task 2');
    expect(titles.at(-1)).toBe('Task 12');
    expect(container.querySelector('.sidebar-section-count')!.textContent).toBe('12');
    expect(container.querySelector('[data-flip-id="s-s1"]')).not.toBeNull();
  });

  it('shows the empty text beside a non-zero count when every session is archived', () => {
    const app = fakeApp({ sessions: many(2), archivedIds: ['s1', 's2'] });
    const { container } = app.render(<Sidebar />);
    expect(screen.getByText('暂无会话——用上方「新建任务」开始。')).toBeTruthy();
    expect(container.querySelector('.sidebar-section-count')!.textContent).toBe('2');
  });

  it('names an untitled session, marks the active one and opens a session on click', () => {
    const app = fakeApp({ sessions: [session('a', ''), session('b', 'B')], activeSessionId: 'b' });
    const { container } = app.render(<Sidebar />);
    const untitled = screen.getByTitle('未命名会话');
    expect(untitled.textContent).toBe('未命名会话');
    expect(container.querySelector('.session-item.active')!.textContent).toBe('B');
    fireEvent.click(untitled);
    expect(app.spies.selectSession).toHaveBeenCalledWith('a');
  });

  it('folds and unfolds the tree from its head', () => {
    const app = fakeApp({ sessions: many(2), health: { workspace: '/home/u/proj/' } as never });
    const { container } = app.render(<Sidebar />);
    const head = container.querySelector('.sidebar-tree-head') as HTMLElement;
    expect(head.textContent).toContain('proj');
    fireEvent.click(head);
    expect(rowTitles(container)).toHaveLength(0);
    expect(container.querySelector('.sidebar-tree-chevron.open')).toBeNull();
    fireEvent.click(head);
    expect(rowTitles(container)).toHaveLength(2);
  });
});

describe('Sidebar navigation', () => {
  it('marks the current view, badges pending approvals on the console row and sets views', () => {
    const approvals = [1, 2, 3].map((i) => ({ call_id: `c${i}`, tool: 't', args_preview: '', reason: '', ts: 0, risk: 'normal' as const }));
    const app = fakeApp({ view: 'skills', approvals });
    const { container } = app.render(<Sidebar />);
    const current = container.querySelector('[aria-current="page"]')!;
    expect(current.textContent).toBe('插件技能');
    expect(container.querySelector('.nav-badge')!.textContent).toBe('3');
    fireEvent.click(screen.getByText('控制中心'));
    expect(app.spies.setView).toHaveBeenCalledWith('console');
    fireEvent.click(screen.getByText('设置'));
    expect(app.spies.setView).toHaveBeenCalledWith('settings');
    fireEvent.click(screen.getByText('新建任务'));
    expect(app.spies.newSession).toHaveBeenCalled();
  });

  it('shows no badge without pending approvals', () => {
    const { container } = fakeApp().render(<Sidebar />);
    expect(container.querySelector('.nav-badge')).toBeNull();
  });
});

function openMenu(title: string, x = 10, y = 10) {
  fireEvent.contextMenu(screen.getByTitle(title), { clientX: x, clientY: y });
  return document.querySelector('.session-ctx-menu') as HTMLElement;
}

describe('Sidebar context menu', () => {
  it.each([
    // 100 px from the right and the bottom edge: opens to the left and above.
    [1000, 700, 'translate(-100%, -100%)'],
    // The top-left corner: opens to the right and below.
    [0, 0, undefined],
    [896, 480, undefined],
    [896, 481, 'translate(0, -100%)'],
    [897, 0, 'translate(-100%, 0)'],
  ])('at %i,%i in a 1100x800 window moves by %s', (x, y, want) => {
    expect(menuTransform(x, y, 1100, 800)).toBe(want);
  });

  it('opens at the pointer in the document body and runs each entry once', () => {
    const app = fakeApp({ sessions: [session('a', 'Alpha')] });
    const { container } = app.render(<Sidebar />);
    const menu = openMenu('Alpha', 30, 40);
    expect(container.contains(menu)).toBe(false);
    expect(menu.style.left).toBe('30px');
    expect(menu.style.top).toBe('40px');
    const labels = [...menu.querySelectorAll(':scope > .session-ctx-item')].map((e) => e.textContent);
    expect(labels).toEqual(['置顶对话', '重命名对话', '归档对话', '打开侧边聊天', '复制复制标题复制记录', '分支', '删除对话']);

    fireEvent.click(within(menu).getByText('置顶对话'));
    expect(app.spies.pinSession).toHaveBeenCalledWith('a');
    expect(document.querySelector('.session-ctx-menu')).toBeNull();

    fireEvent.click(within(openMenu('Alpha')).getByText('归档对话'));
    expect(app.spies.archiveSession).toHaveBeenCalledWith('a');
    fireEvent.click(within(openMenu('Alpha')).getByText('分支'));
    expect(app.spies.branchSession).toHaveBeenCalledWith('a', 'Alpha');
    fireEvent.click(within(openMenu('Alpha')).getByText('复制记录'));
    expect(app.spies.exportSession).toHaveBeenCalledWith('a', 'Alpha');
    fireEvent.click(within(openMenu('Alpha')).getByText('打开侧边聊天'));
    expect(app.spies.selectSession).toHaveBeenCalledWith('a');
    fireEvent.click(within(openMenu('Alpha')).getByText('删除对话'));
    expect(app.spies.deleteSession).toHaveBeenCalledWith('a');
  });

  it('copies the shown title, "未命名会话" for an untitled session, and survives a refused clipboard', async () => {
    const writeText = vi.fn().mockRejectedValue(new Error('denied'));
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    const app = fakeApp({ sessions: [session('a', '')] });
    app.render(<Sidebar />);
    fireEvent.click(within(openMenu('未命名会话')).getByText('复制标题'));
    expect(writeText).toHaveBeenCalledWith('未命名会话');
    expect(document.querySelector('.session-ctx-menu')).toBeNull();
    Object.defineProperty(navigator, 'clipboard', { value: undefined, configurable: true });
    fireEvent.click(within(openMenu('未命名会话')).getByText('复制标题'));
    expect(document.querySelector('.session-ctx-menu')).toBeNull();
  });

  it('closes on the backdrop (a right-click there opens nothing) and on Escape, removing its key listener', () => {
    const add = vi.spyOn(window, 'addEventListener');
    const remove = vi.spyOn(window, 'removeEventListener');
    const app = fakeApp({ sessions: [session('a', 'Alpha'), session('b', 'Beta')] });
    app.render(<Sidebar />);
    openMenu('Alpha');
    const backdrop = document.querySelector('.session-ctx-backdrop')!;
    expect(fireEvent.contextMenu(backdrop)).toBe(false);
    expect(document.querySelector('.session-ctx-menu')).toBeNull();

    openMenu('Beta');
    const keyAdds = add.mock.calls.filter((c) => c[0] === 'keydown').length;
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(document.querySelector('.session-ctx-menu')).toBeNull();
    expect(remove.mock.calls.filter((c) => c[0] === 'keydown').length).toBe(keyAdds);
    add.mockRestore();
    remove.mockRestore();
  });

  it('suppresses the system menu on a row', () => {
    fakeApp({ sessions: [session('a', 'Alpha')] }).render(<Sidebar />);
    expect(fireEvent.contextMenu(screen.getByTitle('Alpha'))).toBe(false);
  });
});

describe('Sidebar rename', () => {
  function startRename(app: ReturnType<typeof fakeApp>, title: string) {
    fireEvent.click(within(openMenu(title)).getByText('重命名对话'));
    return screen.getByLabelText('重命名对话') as HTMLInputElement;
  }

  it('starts from the shown title and renames once on Enter, even when blur follows', () => {
    const app = fakeApp({ sessions: [session('a', '')] });
    const { container } = app.render(<Sidebar />);
    const input = startRename(app, '未命名会话');
    expect(input.value).toBe('未命名会话');
    expect(document.activeElement).toBe(input);
    expect(input.closest('[data-flip-id]')).toBeNull();
    fireEvent.change(input, { target: { value: 'New name' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    fireEvent.blur(input);
    expect(app.spies.renameSession).toHaveBeenCalledTimes(1);
    expect(app.spies.renameSession).toHaveBeenCalledWith('a', 'New name');
    expect(container.querySelector('.renaming')).toBeNull();
  });

  it('sends nothing on Escape, even when blur follows', () => {
    const app = fakeApp({ sessions: [session('a', 'Alpha')] });
    const { container } = app.render(<Sidebar />);
    const input = startRename(app, 'Alpha');
    fireEvent.change(input, { target: { value: 'Other' } });
    fireEvent.keyDown(input, { key: 'Escape' });
    fireEvent.blur(input);
    expect(app.spies.renameSession).not.toHaveBeenCalled();
    expect(container.querySelector('.renaming')).toBeNull();
  });

  it('ignores Enter and Escape while an input method is composing, and renames on losing focus', () => {
    const app = fakeApp({ sessions: [session('a', 'Alpha')] });
    app.render(<Sidebar />);
    const input = startRename(app, 'Alpha');
    fireEvent.change(input, { target: { value: '新名字' } });
    fireEvent.keyDown(input, { key: 'Enter', isComposing: true });
    fireEvent.keyDown(input, { key: 'Enter', keyCode: 229 });
    fireEvent.keyDown(input, { key: 'Escape', isComposing: true });
    expect(app.spies.renameSession).not.toHaveBeenCalled();
    fireEvent.blur(input);
    expect(app.spies.renameSession).toHaveBeenCalledWith('a', '新名字');
  });
});
