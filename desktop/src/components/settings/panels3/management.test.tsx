import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import type { ReactElement } from 'react';
import type { KernelConfig, MemoryItem } from '@tidewright/shared/types';
import { fakeApp, session, type FakeApp } from '../../app.fixture';
import type { AppState, RpcCallResult } from '../../../state/store';
import { SettingsProvider } from '../shared';
import { StoragePanel } from './StoragePanel';
import { ConnectionPanel } from './ConnectionPanel';
import { AccountPanel, AVATAR_NOT_STORED } from './AccountPanel';
import { CodeReviewPanel } from './CodeReviewPanel';
import { WorktreePanel } from './WorktreePanel';
import { ArchivePanel } from './ArchivePanel';

const system = vi.hoisted(() => ({ downloadText: vi.fn(), pickDataUrl: vi.fn() }));
vi.mock('../../../lib/system', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../../lib/system')>()),
  downloadText: system.downloadText,
  pickDataUrl: system.pickDataUrl,
}));

let app: FakeApp;
const flash = vi.fn();

beforeEach(() => {
  flash.mockReset();
  system.downloadText.mockReset();
  system.pickDataUrl.mockReset();
  localStorage.clear();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

/** Renders a panel over a fake store; `rpc` answers gateway calls by method (success with {} otherwise). */
function renderPanel(panel: ReactElement, initial: Partial<AppState> = {}, rpc: Record<string, RpcCallResult> = {}) {
  app = fakeApp({ config: {} as KernelConfig, memory: [], skills: [], ...initial });
  app.spies.rpcCall.mockImplementation(async (method: string) => rpc[method] ?? { ok: true, result: {} });
  return app.render(<SettingsProvider flash={flash}>{panel}</SettingsProvider>);
}

const lastPatch = () => app.spies.saveConfigResult.mock.calls.at(-1)?.[0] as Record<string, any>;
const mem = (id: number, type: string) => ({ id, type, content: 'c', summary: '', source: '', confidence: 1 }) as MemoryItem;
const confirmWith = (reply: boolean) => vi.spyOn(window, 'confirm').mockReturnValue(reply);

describe('StoragePanel', () => {
  it('clean-ups run without a question: archived sessions, episodic memory, and the cache with its outcome', async () => {
    const confirm = confirmWith(true);
    renderPanel(<StoragePanel flash={flash} />, {
      archivedIds: ['a', 'b'],
      memory: [mem(1, 'episodic'), mem(2, 'semantic'), mem(3, 'episodic')],
    }, { 'browser/clear_cache': { ok: false, error: '' } });
    expect(app.spies.loadMemory).toHaveBeenCalledWith();
    fireEvent.click(screen.getByRole('button', { name: '清理归档会话（2 个）' }));
    expect(app.spies.deleteSession.mock.calls).toEqual([['a'], ['b']]);
    expect(flash).toHaveBeenLastCalledWith('已清空归档会话');
    fireEvent.click(screen.getByRole('button', { name: '清理 episodic 记忆' }));
    expect(app.spies.rpcCall.mock.calls).toEqual([
      ['memory/forget', { id: 1 }],
      ['memory/forget', { id: 3 }],
    ]);
    expect(flash).toHaveBeenLastCalledWith('已清理 2 条 episodic 记忆');
    fireEvent.click(screen.getByRole('button', { name: '清理缓存' }));
    await waitFor(() => expect(flash).toHaveBeenLastCalledWith('清理失败：内核未提供 browser/clear_cache'));
    expect(confirm).not.toHaveBeenCalled();
  });

  it('with nothing archived the button says 0 and still flashes', () => {
    renderPanel(<StoragePanel flash={flash} />);
    fireEvent.click(screen.getByRole('button', { name: '清理归档会话（0 个）' }));
    expect(app.spies.deleteSession).not.toHaveBeenCalled();
    expect(flash).toHaveBeenCalledWith('已清空归档会话');
  });

  it('the rules store the number read from the text, the default for none or 0, and are read when a late configuration arrives', async () => {
    renderPanel(<StoragePanel flash={flash} />, { config: null });
    const backup = screen.getByRole('textbox', { name: '备份保留天数' });
    expect(backup).toHaveProperty('value', '30');
    app.set({ config: { auto_cleanup: { backup_days: 90, cache_days: 3, screenshot_cache_mb: 50 } } as KernelConfig });
    expect(backup).toHaveProperty('value', '90');
    fireEvent.change(backup, { target: { value: '' } });
    // The field keeps what was typed while the stored number falls back.
    expect(backup).toHaveProperty('value', '');
    fireEvent.change(screen.getByRole('textbox', { name: '缓存保留天数' }), { target: { value: '0' } });
    fireEvent.change(screen.getByRole('textbox', { name: '截图缓存上限' }), { target: { value: '512MB' } });
    fireEvent.click(screen.getByRole('button', { name: '保存自动清理规则' }));
    await waitFor(() => expect(flash).toHaveBeenCalledWith('自动清理规则已保存'));
    expect(lastPatch()).toEqual({ auto_cleanup: { backup_days: 30, cache_days: 7, screenshot_cache_mb: 512 } });
  });
});

describe('ConnectionPanel', () => {
  it('the webhook test posts to the address as typed and flashes what came of it', async () => {
    const fetchFn = vi.fn(async (_url: string, _init: RequestInit) => ({ ok: false, status: 500 }));
    vi.stubGlobal('fetch', fetchFn);
    renderPanel(<ConnectionPanel flash={flash} />, { config: { webhook_url: 'http://127.0.0.1:9/hook' } as KernelConfig });
    fireEvent.click(screen.getByRole('button', { name: '发送测试事件' }));
    await waitFor(() => expect(flash).toHaveBeenCalledWith('发送失败：HTTP 500'));
    expect(fetchFn.mock.calls[0][0]).toBe('http://127.0.0.1:9/hook');
    fireEvent.change(screen.getByRole('textbox', { name: 'Webhook URL' }), { target: { value: ' http://127.0.0.1:9/hook' } });
    fireEvent.click(screen.getByRole('button', { name: '发送测试事件' }));
    await waitFor(() => expect(flash).toHaveBeenLastCalledWith('请先填写 http(s) URL'));
    expect(fetchFn).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole('button', { name: '保存 Webhook' }));
    await waitFor(() => expect(flash).toHaveBeenLastCalledWith('Webhook 已保存'));
    expect(lastPatch()).toEqual({ webhook_url: 'http://127.0.0.1:9/hook' });
  });

  it('SSH hosts: added with their defaults, edited, deleted without a question and saved whole', async () => {
    vi.spyOn(Date, 'now').mockReturnValue(1_700_000_000_000);
    renderPanel(<ConnectionPanel flash={flash} />, {
      config: { ssh_hosts: [{ id: 'old', name: 'old', host: 'h', user: 'u', port: 22, key_path: 'k' }] } as KernelConfig,
    });
    fireEvent.click(screen.getByRole('button', { name: '添加 SSH 连接' }));
    const hosts = screen.getAllByRole('textbox', { name: 'SSH 主机' });
    fireEvent.change(hosts[1], { target: { value: 'build.example.org' } });
    fireEvent.change(screen.getAllByRole('textbox', { name: 'SSH 端口' })[1], { target: { value: 'x' } });
    fireEvent.click(screen.getAllByRole('button', { name: '删除' })[0]);
    fireEvent.click(screen.getByRole('button', { name: '保存 SSH 连接' }));
    await waitFor(() => expect(flash).toHaveBeenCalledWith('SSH 连接已保存'));
    expect(lastPatch()).toEqual({
      ssh_hosts: [{ id: 'ssh-loyw3v28', name: '新主机', host: 'build.example.org', user: '', port: 22, key_path: '~/.ssh/id_ed25519' }],
    });
  });

  it('shows the gateway and its state, and opens the pairing panel', () => {
    renderPanel(<ConnectionPanel flash={flash} />, { connection: 'reconnecting' });
    expect(screen.getByText('http://127.0.0.1:47820')).toBeTruthy();
    expect(screen.getByText('重连中')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '打开配对 / 二维码' }));
    expect(app.spies.setPairOpen).toHaveBeenCalledWith(true);
  });
});

describe('AccountPanel', () => {
  const CONFIG = {
    profile: { nickname: 'alice', team: 'core' },
    user_name: 'alice',
    providers: { openai: { api_key: 'sk-' + 'x'.repeat(33) + 'LAST' } },
  } as unknown as KernelConfig;

  it('the nickname save keeps the profile’s other fields; the letter follows the nickname', async () => {
    renderPanel(<AccountPanel flash={flash} />, { config: CONFIG });
    expect(screen.getByText('A', { selector: '.account-avatar' })).toBeTruthy();
    fireEvent.change(screen.getByRole('textbox', { name: '昵称' }), { target: { value: ' bob ' } });
    expect(screen.getByText('B', { selector: '.account-avatar' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '保存' }));
    await waitFor(() => expect(flash).toHaveBeenCalledWith('资料已保存'));
    expect(lastPatch()).toEqual({ profile: { nickname: 'bob', team: 'core' }, user_name: 'bob' });
  });

  it('an avatar is stored and shown; one that does not fit in local storage still shows and says so', async () => {
    renderPanel(<AccountPanel flash={flash} />, { config: CONFIG });
    system.pickDataUrl.mockResolvedValueOnce('data:image/png;base64,AAAA');
    fireEvent.click(screen.getByRole('button', { name: '修改头像' }));
    await waitFor(() => expect(flash).toHaveBeenCalledWith('头像已更新'));
    expect(localStorage.getItem('tidewright.avatar')).toBe('data:image/png;base64,AAAA');
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    system.pickDataUrl.mockResolvedValueOnce('data:image/png;base64,BBBB');
    fireEvent.click(screen.getByRole('button', { name: '修改头像' }));
    await waitFor(() => expect(flash).toHaveBeenLastCalledWith(AVATAR_NOT_STORED));
    expect(document.querySelector('.account-avatar-img')?.getAttribute('src')).toBe('data:image/png;base64,BBBB');
  });

  it('the export holds the keys masked', () => {
    renderPanel(<AccountPanel flash={flash} />, { config: CONFIG, memory: [mem(1, 'semantic')] });
    fireEvent.click(screen.getByRole('button', { name: '导出全部数据' }));
    const [name, text, type] = system.downloadText.mock.calls[0];
    expect([name, type]).toEqual(['tidewright-data-export.json', 'application/json']);
    expect(JSON.parse(text).config.providers.openai.api_key).toBe('•'.repeat(20) + 'LAST');
    expect(flash).toHaveBeenCalledWith('数据已导出');
  });

  it('clearing all data asks first; declined, nothing happens; accepted, memory, kernel data and local storage go', () => {
    localStorage.setItem('tidewright.token', 't');
    renderPanel(<AccountPanel flash={flash} />, { config: CONFIG, memory: [mem(4, 'semantic')] });
    const confirm = confirmWith(false);
    fireEvent.click(screen.getByRole('button', { name: '清除所有数据' }));
    expect(confirm).toHaveBeenCalledWith('清除所有数据？记忆与本地配置将被删除，无法恢复。');
    expect(app.spies.rpcCall).not.toHaveBeenCalled();
    expect(localStorage.getItem('tidewright.token')).toBe('t');
    confirm.mockReturnValue(true);
    fireEvent.click(screen.getByRole('button', { name: '清除所有数据' }));
    expect(app.spies.rpcCall.mock.calls).toEqual([['memory/forget', { id: 4 }], ['data/clear', {}]]);
    expect(localStorage.length).toBe(0);
    expect(flash).toHaveBeenCalledWith('清除请求已执行（记忆删除为异步）');
  });

  it('about shows the fixed version, the kernel’s or 未连接, and the run mode', () => {
    renderPanel(<AccountPanel flash={flash} />);
    expect(['0.1.0', '未连接', '本地内核'].map((t) => screen.queryByText(t) !== null)).toEqual([true, true, true]);
  });
});

describe('CodeReviewPanel', () => {
  it('a mode replaces the checklist with its template; the save sends the whole slice', async () => {
    renderPanel(<CodeReviewPanel flash={flash} />, {
      config: { code_review: { mode: 'standard', interval: 5, checklist: '我的规则' } } as KernelConfig,
    });
    fireEvent.click(screen.getByRole('radio', { name: '快速' }));
    expect(screen.getByRole('textbox')).toHaveProperty('value', '检查明显错误与空值处理');
    fireEvent.click(screen.getByRole('radio', { name: '严格' }));
    expect((screen.getByRole('textbox') as HTMLTextAreaElement).value.split('\n')).toHaveLength(6);
    fireEvent.change(screen.getByRole('slider', { name: '审阅间隔' }), { target: { value: '3' } });
    expect(screen.getByText('每 3 步审查一次（config.code_review.interval）')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '保存代码审查设置' }));
    await waitFor(() => expect(flash).toHaveBeenCalledWith('代码审查设置已保存'));
    expect(lastPatch().code_review).toMatchObject({ mode: 'strict', interval: 3 });
  });
});

describe('WorktreePanel', () => {
  const ENTRY = { path: '/w/feature-x', branch: 'feature-x', created_at: new Date().toISOString() };

  it('lists the kernel’s worktrees, removes one after a question and lists again', async () => {
    renderPanel(<WorktreePanel flash={flash} />, {}, {
      'worktree/list': { ok: true, result: { worktrees: [ENTRY] } },
      'worktree/remove': { ok: false, error: 'dirty tree' },
    });
    await screen.findByText('feature-x');
    confirmWith(true);
    fireEvent.click(screen.getByRole('button', { name: '移除' }));
    await waitFor(() => expect(flash).toHaveBeenCalledWith('移除失败：dirty tree'));
    expect(window.confirm).toHaveBeenCalledWith('移除工作树并删除本地分支「feature-x」？');
    expect(app.spies.rpcCall.mock.calls.map((c) => c[0])).toEqual(['worktree/list', 'worktree/remove', 'worktree/list']);
    expect(app.spies.rpcCall.mock.calls[1][1]).toEqual({ path: '/w/feature-x', delete_branch: true });
  });

  it('creates a worktree with the trimmed name and base directory; an empty name only asks for one', async () => {
    renderPanel(<WorktreePanel flash={flash} />, { config: { worktree: { base_dir: ' /srv/repo ' } } as KernelConfig }, {
      'worktree/list': { ok: false, error: 'no' },
    });
    await screen.findByText(/暂无工作树/);
    const name = screen.getByRole('textbox', { name: '新工作树分支名' });
    fireEvent.change(name, { target: { value: '   ' } });
    fireEvent.click(screen.getByRole('button', { name: '新建工作树' }));
    expect(flash).toHaveBeenLastCalledWith('请输入分支名');
    fireEvent.change(name, { target: { value: ' feat/y ' } });
    fireEvent.click(screen.getByRole('button', { name: '新建工作树' }));
    await waitFor(() => expect(flash).toHaveBeenLastCalledWith('工作树已创建'));
    expect(app.spies.rpcCall.mock.calls[1]).toEqual(['worktree/create', { branch: 'feat/y', base_dir: '/srv/repo' }]);
    expect(name).toHaveProperty('value', '');
    await waitFor(() => expect(app.spies.rpcCall).toHaveBeenCalledTimes(3));
  });

  it('Enter pressed twice while a creation is on its way sends one worktree/create', async () => {
    renderPanel(<WorktreePanel flash={flash} />, {}, { 'worktree/list': { ok: true, result: { worktrees: [] } } });
    await screen.findByText(/暂无工作树/);
    let answer!: (result: RpcCallResult) => void;
    const list = app.spies.rpcCall.getMockImplementation()!;
    app.spies.rpcCall.mockImplementation((method: string, params: unknown) =>
      method === 'worktree/create' ? new Promise<RpcCallResult>((resolve) => (answer = resolve)) : list(method, params),
    );
    const name = screen.getByRole('textbox', { name: '新工作树分支名' });
    fireEvent.change(name, { target: { value: 'feat/z' } });
    fireEvent.keyDown(name, { key: 'Enter' });
    fireEvent.keyDown(name, { key: 'Enter' });
    fireEvent.click(screen.getByRole('button', { name: '新建工作树' }));
    answer({ ok: true, result: {} });
    await waitFor(() => expect(flash).toHaveBeenCalledWith('工作树已创建'));
    expect(app.spies.rpcCall.mock.calls.filter((c) => c[0] === 'worktree/create')).toHaveLength(1);
  });

  it('the time filter and the search narrow the list', async () => {
    const old = { path: '/w/old', branch: 'old-one', created_at: '2000-01-01T00:00:00Z' };
    renderPanel(<WorktreePanel flash={flash} />, {}, { 'worktree/list': { ok: true, result: { worktrees: [ENTRY, old] } } });
    await screen.findByText('old-one');
    fireEvent.click(screen.getByRole('radio', { name: '近 7 天' }));
    expect([screen.queryByText('feature-x') !== null, screen.queryByText('old-one') !== null]).toEqual([true, false]);
    fireEvent.click(screen.getByRole('radio', { name: '全部' }));
    fireEvent.change(screen.getByRole('textbox', { name: '搜索分支' }), { target: { value: 'OLD' } });
    expect([screen.queryByText('feature-x') !== null, screen.queryByText('old-one') !== null]).toEqual([false, true]);
  });
});

describe('ArchivePanel', () => {
  const SESSIONS = [session('a', 'Alpha'), session('b', 'Beta'), session('c', ''), session('d', 'Delta')];

  it('the search narrows the list; 删除全部 counts and deletes every archived task, hidden ones too', () => {
    renderPanel(<ArchivePanel flash={flash} />, { sessions: SESSIONS, archivedIds: ['a', 'c', 'd'] });
    fireEvent.change(screen.getByRole('textbox', { name: '搜索已归档任务' }), { target: { value: 'alp' } });
    expect(screen.getByText('工作区（项目分组）')).toBeTruthy();
    expect(screen.queryByText('Delta')).toBeNull();
    const confirm = confirmWith(true);
    fireEvent.click(screen.getByRole('button', { name: '删除全部' }));
    expect(confirm).toHaveBeenCalledWith('删除全部 3 个已归档任务？');
    expect(app.spies.deleteSession.mock.calls).toEqual([['a'], ['c'], ['d']]);
    expect(flash).toHaveBeenCalledWith('已删除全部归档任务');
  });

  it('批量归档 archives every active task after a question; a declined question changes nothing', () => {
    renderPanel(<ArchivePanel flash={flash} />, { sessions: SESSIONS, archivedIds: ['a'] });
    const confirm = confirmWith(false);
    fireEvent.click(screen.getByRole('button', { name: '批量归档全部任务' }));
    expect(confirm).toHaveBeenCalledWith('批量归档 3 个任务？');
    expect(app.spies.archiveSession).not.toHaveBeenCalled();
    confirm.mockReturnValue(true);
    fireEvent.click(screen.getByRole('button', { name: '批量归档全部任务' }));
    expect(app.spies.archiveSession.mock.calls).toEqual([['b'], ['c'], ['d']]);
    expect(flash).toHaveBeenCalledWith('已批量归档');
  });

  it('each row opens, restores or deletes its task without a question; with none archived it says so', () => {
    renderPanel(<ArchivePanel flash={flash} />, {
      sessions: SESSIONS,
      archivedIds: ['c'],
      health: { kernel_version: '1', providers: [], memory: { count: 0 }, workspace: '/home/me/app' },
    });
    expect(screen.getByText('/home/me/app（项目分组）')).toBeTruthy();
    expect(screen.getByText('未命名会话')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '打开' }));
    fireEvent.click(screen.getByRole('button', { name: '恢复' }));
    fireEvent.click(screen.getByRole('button', { name: '删除' }));
    expect([app.spies.selectSession.mock.calls, app.spies.unarchiveSession.mock.calls, app.spies.deleteSession.mock.calls]).toEqual([[['c']], [['c']], [['c']]]);
    app.set({ archivedIds: [] });
    expect(screen.getByText('暂无已归档任务。会话右键「归档对话」会出现在这里。')).toBeTruthy();
  });
});
