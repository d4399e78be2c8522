import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { TOOL_IDS } from '../../../lib/settings-schema';
import { NOT_LOADED_FLASH } from '../shared';
import { PluginsPanel } from './PluginsPanel';
import { renderPanel, savedPatches } from './panel.fixture';

afterEach(cleanup);

const STORED = { permissions: { approval_mode: 'confirm', always_allow: ['read_file'] }, tools_permissions: { write_file: 'allow' } };
const pipeline = () => within(screen.getByRole('radiogroup', { name: 'Agent 控制权限' }));
const checked = (group: ReturnType<typeof within>) =>
  group.getAllByRole('radio').find((r: HTMLElement) => r.getAttribute('aria-checked') === 'true')?.textContent;

describe('the approval pipeline', () => {
  it.each([
    ['始终授权', 'auto'],
    ['需确认', 'confirm'],
    ['关闭权限管线', 'deny'],
  ])('%s saves at once as %s, keeping the other permissions', async (label, mode) => {
    const { app, flash } = renderPanel(PluginsPanel, STORED);
    expect(checked(pipeline())).toBe('需确认');
    fireEvent.click(pipeline().getByRole('radio', { name: label }));
    await waitFor(() => expect(flash).toHaveBeenCalledWith('权限管线已更新'));
    expect(savedPatches(app)).toEqual([{ permissions: { approval_mode: mode, always_allow: ['read_file'] } }]);
    expect(checked(pipeline())).toBe(label);
  });

  it('a refused save says why and shows the stored choice again', async () => {
    const { app, flash } = renderPanel(PluginsPanel, STORED);
    app.spies.saveConfigResult.mockResolvedValue({ ok: false, error: 'permissions are locked' });
    fireEvent.click(pipeline().getByRole('radio', { name: '始终授权' }));
    await waitFor(() => expect(flash).toHaveBeenCalledWith('保存失败：permissions are locked'));
    expect(checked(pipeline())).toBe('需确认');
  });

  it('sends nothing while no configuration is loaded', async () => {
    const { app, flash } = renderPanel(PluginsPanel, null);
    fireEvent.click(pipeline().getByRole('radio', { name: '关闭权限管线' }));
    await waitFor(() => expect(flash).toHaveBeenCalledWith(NOT_LOADED_FLASH));
    expect(app.spies.saveConfigResult).not.toHaveBeenCalled();
    expect(checked(pipeline())).toBe('需确认');
  });
});

describe('the tool matrix', () => {
  it('lists every tool in order; a tool without an entry shows 需确认', () => {
    renderPanel(PluginsPanel, STORED);
    const levels = TOOL_IDS.map((tool) => checked(within(screen.getByRole('radiogroup', { name: tool + ' 权限' }))));
    expect(levels).toEqual(TOOL_IDS.map((tool) => (tool === 'write_file' ? '允许' : '需确认')));
  });

  it.each([
    ['untouched, only the stored entries', [], { write_file: 'allow' }],
    ['a choice adds its tool', [['run_command', '禁止']], { write_file: 'allow', run_command: 'deny' }],
    ['a choice replaces a stored entry', [['write_file', '需确认']], { write_file: 'ask' }],
    ['choosing the shown level still writes it', [['patch', '需确认']], { write_file: 'allow', patch: 'ask' }],
  ])('saves %s', async (_name, choices, want) => {
    const { app, flash } = renderPanel(PluginsPanel, STORED);
    for (const [tool, label] of choices) {
      fireEvent.click(within(screen.getByRole('radiogroup', { name: tool + ' 权限' })).getByRole('radio', { name: label }));
    }
    expect(app.spies.saveConfigResult).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: '保存工具权限' }));
    await waitFor(() => expect(flash).toHaveBeenCalledWith('工具权限已保存'));
    expect(savedPatches(app)).toEqual([{ tools_permissions: want }]);
  });
});

describe('the ways on', () => {
  it('前往技能库 opens the skills view; 管理 MCP 服务器 jumps to the MCP tab and says so', () => {
    const { app, flash } = renderPanel(PluginsPanel, STORED);
    fireEvent.click(screen.getByRole('button', { name: '前往技能库' }));
    expect(app.spies.setView).toHaveBeenCalledWith('skills');
    fireEvent.click(screen.getByRole('button', { name: '管理 MCP 服务器' }));
    expect(app.spies.setSettingsJump).toHaveBeenCalledWith('mcp');
    expect(flash).toHaveBeenCalledWith('已跳转到 MCP 设置');
  });
});
