import { describe, expect, it, vi } from 'vitest';
import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { AgentsPanel } from './AgentsPanel';
import { HooksPanel } from './HooksPanel';
import { confirmEachTest, renderPanel, savedPatches } from './panel.fixture';

const confirm = confirmEachTest();

describe('the agents panel', () => {
  it('shows the defaults and saves agents, the ask-user policy and the shell together', async () => {
    const { app, flash } = renderPanel(AgentsPanel, { agents: { roundtable_max: 3, keep: 1 } });
    expect(screen.getByText('一个小组最多 3 个成员会话（2 – 6，config.agents.roundtable_max）')).toBeTruthy();
    fireEvent.change(screen.getByRole('slider', { name: '圆桌上限' }), { target: { value: '6' } });
    expect(screen.getByText('一个小组最多 6 个成员会话（2 – 6，config.agents.roundtable_max）')).toBeTruthy();
    fireEvent.click(screen.getByRole('switch', { name: '协调模式' }));
    fireEvent.click(screen.getByRole('switch', { name: '共享记忆' }));
    fireEvent.click(within(screen.getByRole('radiogroup', { name: '提问策略' })).getByRole('radio', { name: '自动' }));
    fireEvent.click(within(screen.getByRole('radiogroup', { name: 'Shell' })).getByRole('radio', { name: 'Git Bash' }));
    expect(app.spies.saveConfigResult).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: '保存 Agents 设置' }));
    await waitFor(() => expect(flash).toHaveBeenCalledWith('Agents 设置已保存'));
    expect(savedPatches(app)).toEqual([
      { agents: { roundtable_max: 6, share_memory: false, coordinator: true, keep: 1 }, ask_user_policy: 'auto', shell: 'git-bash' },
    ]);
  });

  it('the save waits while no configuration is loaded', () => {
    renderPanel(AgentsPanel, null);
    expect((screen.getByRole('button', { name: '保存 Agents 设置' }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe('the hooks panel', () => {
  const HOOK = { id: 'hook-a', name: '通知', events: ['turn_end', 'tool_call'], command: 'python notify.py', timeout_s: 10, failure: 'notify', enabled: true };
  const groups = () => [...document.querySelectorAll<HTMLElement>('.hook-group')].map((g) => within(g));
  const saveHooks = async (app: ReturnType<typeof renderPanel>['app'], flash: ReturnType<typeof renderPanel>['flash']) => {
    fireEvent.click(screen.getByRole('button', { name: '保存钩子设置' }));
    await waitFor(() => expect(flash).toHaveBeenCalledWith('钩子设置已保存'));
    return (savedPatches(app)[0] as { hooks: unknown[] }).hooks;
  };

  it('a new hook fires at the turn’s end; unchecking leaves no events, and it is saved so', async () => {
    vi.spyOn(Date, 'now').mockReturnValue(1_700_000_000_000);
    const { app, flash } = renderPanel(HooksPanel, { hooks: [] });
    fireEvent.click(screen.getByRole('button', { name: '新建钩子' }));
    const hook = groups()[0];
    expect(hook.getAllByRole('checkbox').map((c) => (c as HTMLInputElement).checked)).toEqual([false, true, false, false]);
    fireEvent.click(hook.getByRole('checkbox', { name: /回合结束/ }));
    expect(await saveHooks(app, flash)).toEqual([
      { id: 'hook-' + (1_700_000_000_000).toString(36), name: '新钩子', events: [], command: '', timeout_s: 30, failure: 'ignore', enabled: true },
    ]);
  });

  it('edits every field of a stored hook; events keep the order of checking', async () => {
    const { app, flash } = renderPanel(HooksPanel, { hooks: [HOOK] });
    const hook = groups()[0];
    fireEvent.change(hook.getByRole('textbox', { name: '钩子名称' }), { target: { value: '提醒' } });
    fireEvent.change(hook.getByRole('textbox', { name: '命令行' }), { target: { value: 'sh remind.sh' } });
    fireEvent.click(hook.getByRole('checkbox', { name: /工具调用前/ }));
    fireEvent.click(hook.getByRole('checkbox', { name: /回合结束/ }));
    fireEvent.click(hook.getByRole('checkbox', { name: /回合开始/ }));
    fireEvent.click(hook.getByRole('switch', { name: '提醒 启用' }));
    fireEvent.change(hook.getByRole('textbox', { name: '超时（秒）' }), { target: { value: '45s' } });
    fireEvent.click(hook.getByRole('button', { name: /失败策略$/ }));
    fireEvent.click(screen.getByRole('option', { name: '中止' }));
    expect(await saveHooks(app, flash)).toEqual([
      { id: 'hook-a', name: '提醒', events: ['tool_call', 'pre_tool_call', 'turn_start'], command: 'sh remind.sh', timeout_s: 45, failure: 'abort', enabled: false },
    ]);
  });

  it.each([
    ['', '30'],
    ['0', '30'],
    ['x', '30'],
    ['7', '7'],
  ])('typing %j into the time-out shows %s at once', (text, shown) => {
    renderPanel(HooksPanel, { hooks: [HOOK] });
    const timeout = screen.getByRole('textbox', { name: '超时（秒）' }) as HTMLInputElement;
    fireEvent.change(timeout, { target: { value: text } });
    expect(timeout.value).toBe(shown);
  });

  it('deleting asks first; a declined confirmation keeps the hook', async () => {
    const { app, flash } = renderPanel(HooksPanel, { hooks: [HOOK, { ...HOOK, id: 'hook-b', name: '' }] });
    confirm().mockReturnValueOnce(false);
    fireEvent.click(groups()[1].getByRole('button', { name: '删除' }));
    expect(confirm()).toHaveBeenLastCalledWith('删除钩子「hook-b」？');
    expect(groups()).toHaveLength(2);
    fireEvent.click(groups()[0].getByRole('button', { name: '删除' }));
    expect(confirm()).toHaveBeenLastCalledWith('删除钩子「通知」？');
    expect(app.spies.saveConfigResult).not.toHaveBeenCalled();
    expect(await saveHooks(app, flash)).toEqual([{ ...HOOK, id: 'hook-b', name: '' }]);
  });

  it.each([
    ['hooks stored as an object', { hooks: { a: HOOK } }, 0],
    ['events stored as text', { hooks: [{ ...HOOK, events: 'turn_end' }] }, 1],
    ['events stored as null', { hooks: [{ ...HOOK, events: null }] }, 1],
  ])('%s render without failing', (_name, config, count) => {
    renderPanel(HooksPanel, config);
    expect(groups()).toHaveLength(count);
    for (const group of groups()) {
      expect(group.getAllByRole('checkbox').map((c) => (c as HTMLInputElement).checked)).toEqual([false, false, false, false]);
      fireEvent.click(group.getByRole('checkbox', { name: /工具调用后/ }));
      expect((group.getByRole('checkbox', { name: /工具调用后/ }) as HTMLInputElement).checked).toBe(true);
    }
  });
});
