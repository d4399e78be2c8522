// The plug-in panels of the settings area in Chromium against the built page
// and the stand-in kernel: a skill's SKILL.md edited and read back, a tool's
// permission and the approval pipeline switched and read back, and the five
// panels in both themes at two widths.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { settledScreenshot } from './support/browser';
import { rpcCall, type RunningKernel } from './support/kernel';
import { openSettingsTab, startPairedStack, type PairedStack } from './support/stack';

describe('the settings area’s plug-in panels', () => {
  let stack: PairedStack;
  let kernel: RunningKernel;
  let token: string;

  beforeAll(async () => {
    stack = await startPairedStack();
    ({ kernel, token } = stack);
  }, 200_000);
  afterAll(() => stack?.close());

  const rpc = <T = Record<string, unknown>>(method: string, params: Record<string, unknown> = {}) =>
    rpcCall<T>(kernel, token, method, params);

  const openTab = (tab: string, width?: number, height?: number) => openSettingsTab(stack, tab, width, height);

  const flashed = (page: Page, text: string) => page.locator('.saved-flash', { hasText: text }).waitFor();

  it('edits a skill’s SKILL.md, saves it and reads it back', async () => {
    const { page, errors } = await openTab('技能');
    const row = page.locator('.about-row', { hasText: 'concise-answers' });
    await row.getByRole('button', { name: '编辑' }).click();
    await page.getByText('编辑技能：concise-answers').waitFor();
    const body = page.getByRole('textbox', { name: 'SKILL.md（YAML frontmatter + 正文）' });
    expect(await body.inputValue()).toContain('# 简洁答复');

    const edited = (await body.inputValue()) + '4. 结尾给出下一步建议。\n';
    await body.fill(edited);
    await page.getByRole('textbox', { name: '技能名称' }).fill('简洁答复（修订）');
    await page.getByRole('button', { name: '保存技能' }).click();
    await flashed(page, '技能已保存');
    expect(await page.locator('.hook-group').count()).toBe(0);

    const stored = await rpc<{ name: string; body: string }>('skills/get', { id: 'concise-answers' });
    expect({ name: stored.name, body: stored.body }).toEqual({ name: '简洁答复（修订）', body: edited });
    // The list shows the new name, and the editor opens on the saved text.
    await page.locator('.about-row', { hasText: '简洁答复（修订）' }).waitFor();
    await row.getByRole('button', { name: '编辑' }).click();
    expect(await body.inputValue()).toBe(edited);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('switches a tool’s permission and the approval pipeline; config/get reads them back', async () => {
    await rpc('config/set', { patch: { permissions: { approval_mode: 'confirm', always_allow: ['read_file'] } } });
    const { page, errors } = await openTab('插件');
    await page.getByRole('radiogroup', { name: 'run_command 权限' }).getByRole('radio', { name: '禁止' }).click();
    await page.getByRole('button', { name: '保存工具权限' }).click();
    await flashed(page, '工具权限已保存');
    const { config } = await rpc<{ config: Record<string, unknown> }>('config/get');
    // Only the tool that was set has an entry.
    expect(config.tools_permissions).toEqual({ run_command: 'deny' });

    await page.getByRole('radio', { name: '始终授权' }).click();
    await flashed(page, '权限管线已更新');
    const after = (await rpc<{ config: Record<string, unknown> }>('config/get')).config;
    expect(after.permissions).toEqual({ approval_mode: 'auto', always_allow: ['read_file'] });
    expect(await page.getByRole('radio', { name: '始终授权' }).getAttribute('aria-checked')).toBe('true');
    expect(errors).toEqual([]);
    await page.close();
  });

  const PANELS = [
    ['插件', 'plugins'],
    ['技能', 'skills'],
    ['MCP', 'mcp'],
    ['Agents', 'agents'],
    ['钩子', 'hooks'],
  ];

  it.each([1280, 900])('the five panels look right in both themes at %i px', async (width) => {
    await rpc('config/set', {
      patch: {
        mcp: {
          servers: [
            { id: 'files', name: '文件系统', command: 'npx', args: ['-y', '@modelcontextprotocol/server-filesystem', '.'], env: [{ key: 'LOG_LEVEL', value: 'info' }], enabled: true },
            { id: 'search', name: '', command: 'uvx', args: ['mcp-search'], env: [], enabled: false },
          ],
        },
        hooks: [
          { id: 'hook-a', name: '回合结束通知', events: ['turn_end', 'tool_call'], command: 'python scripts/notify.py', timeout_s: 30, failure: 'notify', enabled: true },
        ],
      },
    });
    // A tall window, so that most of each panel shows.
    const { page, errors } = await openTab('插件', width, 1100);
    for (const theme of ['light', 'dark']) {
      if (theme === 'dark') {
        await page.getByRole('button', { name: '切换深色/浅色' }).click();
        await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark' && !document.documentElement.classList.contains('theme-transition'));
      }
      for (const [tab, slug] of PANELS) {
        await page.locator('.settings-nav').getByRole('button', { name: tab, exact: true }).click();
        if (tab === '技能') await page.getByRole('button', { name: '新建技能' }).click();
        if (tab === 'MCP') await page.getByRole('button', { name: 'JSON' }).first().click();
        await settledScreenshot(page, `settings-${slug}-${theme}-${width}`);
      }
    }
    // Nothing of a panel sticks out of the content column.
    const overflow = await page.evaluate(() => {
      const column = document.querySelector('.settings-column')!;
      return column.scrollWidth > column.clientWidth;
    });
    expect(overflow).toBe(false);
    expect(errors).toEqual([]);
    await page.close();
  }, 240_000);
});
