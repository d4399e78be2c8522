// The sidebar, pairing panel, approval centre and console in Chromium against
// the built page and the stand-in kernel: one user's road through them.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchChromium, newPage, screenshot, settledScreenshot } from './support/browser';
import { serveDist, type StaticServer } from './support/static-server';
import { chooseDemoMode, pairToken, startKernelWhenFree, type RunningKernel } from './support/kernel';

describe('sidebar, approvals and console', () => {
  let server: StaticServer;
  let kernel: RunningKernel;
  let browser: Browser;
  let page: Page;
  let errors: string[];

  beforeAll(async () => {
    server = await serveDist();
    kernel = await startKernelWhenFree({ allowedOrigins: [server.url], env: { TIDEWRIGHT_DEMO_SEED_SESSIONS: '3' } });
    await chooseDemoMode(kernel, await pairToken(kernel));
    browser = await launchChromium();
    ({ page, errors } = await newPage(browser, { reducedMotion: 'reduce' }));
    await page.goto(server.url + '/');
    await page.waitForSelector('.app-frame .titlebar');
  }, 200_000);

  afterAll(async () => {
    await browser?.close();
    await kernel?.stop();
    await server?.close();
  });

  const sessionRows = () => page.$$eval('.session-list .session-item', (els) => els.map((e) => e.textContent ?? ''));

  it('pairs by hand in the pairing panel with the kernel’s code', async () => {
    await page.keyboard.press('Control+k');
    await page.getByText('配对设备…').click();
    const panel = page.getByRole('dialog', { name: '配对 / 二维码' });
    await panel.getByAltText('tidewright pairing QR').waitFor();
    await panel.getByPlaceholder('000000').fill(kernel.code);
    await panel.getByRole('button', { name: '连接' }).click();
    await panel.getByText(`配对成功 · 端口 ${kernel.port} · token 已保存`).waitFor();
    await panel.getByText('连接状态：已连接').waitFor();
    await screenshot(page, 'pair-panel');
    await page.getByRole('button', { name: '关闭' }).click();
    expect(await page.evaluate(() => localStorage.getItem('tidewright.token'))).toBeTruthy();
    // Sessions and configuration load at start-up: start again with the stored token.
    await page.reload();
    await page.getByRole('button', { name: '展开侧栏' }).click();
    await page.getByRole('button', { name: '展开活动栏' }).click();
    await page.waitForFunction(() => document.querySelectorAll('.session-list .session-item').length === 3);
    expect(await page.textContent('.statusbar .conn-chip')).toBe('已连接');
  });

  it('opens, renames, pins, archives and branches sessions from the sidebar', async () => {
    const rows = await sessionRows();
    const first = rows[0];
    await page.locator('.session-list .session-item', { hasText: first }).click();
    await page.waitForFunction(() => document.querySelector('.session-item.active') !== null);
    expect(await page.textContent('.session-item.active')).toBe(first);

    // Rename the second row through its menu.
    await page.locator('.session-list .session-item', { hasText: rows[1] }).click({ button: 'right' });
    await page.locator('.session-ctx-menu').getByText('重命名对话').click();
    const field = page.locator('.session-rename-input');
    expect(await field.inputValue()).toBe(rows[1]);
    await field.fill('改名后的任务');
    await field.press('Enter');
    await page.waitForFunction(() => [...document.querySelectorAll('.session-item')].some((e) => e.textContent === '改名后的任务'));

    // Pin the last row: it moves to the top.
    await page.locator('.session-list .session-item', { hasText: rows[2] }).click({ button: 'right' });
    await page.locator('.session-ctx-menu').getByText('置顶对话').click();
    expect((await sessionRows())[0]).toBe(rows[2]);

    // Archive it: it leaves the tree, and the count still holds every session.
    await page.locator('.session-list .session-item', { hasText: rows[2] }).click({ button: 'right' });
    await page.locator('.session-ctx-menu').getByText('归档对话').click();
    expect(await sessionRows()).toEqual([first, '改名后的任务']);
    expect(await page.textContent('.sidebar-section-count')).toBe('3');

    // Branch the first: a copy is listed on top and opened.
    await page.locator('.session-list .session-item', { hasText: first }).click({ button: 'right' });
    await page.locator('.session-ctx-menu').getByText('分支').click();
    expect((await sessionRows())[0]).toBe(first + '（分支）');
    expect(await page.textContent('.session-item.active')).toBe(first + '（分支）');
    await page.waitForSelector('.session-ctx-menu', { state: 'detached' });
    await settledScreenshot(page, 'sidebar-sessions');
  });

  async function openConsole() {
    await page.locator('.sidebar-nav .nav-row', { hasText: '控制中心' }).click();
    await page.waitForSelector('.cmd-input');
  }

  async function command(text: string) {
    await page.fill('.cmd-input', text);
    await page.press('.cmd-input', 'Enter');
  }

  /** Runs a task that waits for approval and answers its display number. */
  async function runWaitingTask(text: string): Promise<string> {
    const before = await page.$$eval('.con-row .con-row-id', (els) => els.map((e) => e.textContent));
    await command(text);
    await page.waitForFunction(
      (n) => document.querySelectorAll('.con-row').length > n && document.querySelectorAll('.con-approval').length > 0,
      before.length,
    );
    const after = await page.$$eval('.con-row .con-row-id', (els) => els.map((e) => e.textContent ?? ''));
    return after.find((id) => !before.includes(id))!;
  }

  it('answers a pending approval in the approval centre opened from the status bar', async () => {
    await openConsole();
    await runWaitingTask('run 执行 `ls -la` 并汇报');
    const chip = page.locator('.statusbar .approval-chip');
    expect(await chip.textContent()).toBe('待审批 1');
    await chip.click();
    const centre = page.getByRole('dialog', { name: '审批中心' });
    await centre.getByText('需要确认 · run_command').waitFor();
    // Both side columns are open: the status bar's figures give way, and the
    // chip and the gear stay inside the middle column.
    const inBar = await page.evaluate(() => {
      const bar = document.querySelector('.statusbar')!.getBoundingClientRect();
      return ['.approval-chip', '.status-gear'].map((sel) => {
        const r = document.querySelector(sel)!.getBoundingClientRect();
        return r.left >= bar.left && r.right <= bar.right;
      });
    });
    expect(inBar).toEqual([true, true]);
    const glyphs = await page.$$eval('.approval-center .risk-glyph svg', (els) => els.map((e) => getComputedStyle(e).width));
    expect(glyphs).toEqual(['30px', '20px']);
    await screenshot(page, 'approval-centre');
    await centre.getByPlaceholder('例如：仅允许读取，不要修改').fill('只读即可');
    await centre.getByRole('button', { name: '允许这一次' }).click();
    await centre.getByText('队列已清空').waitFor();
    await page.keyboard.press('Escape');
    await centre.waitFor({ state: 'detached' });
    await page.waitForSelector('.statusbar .approval-chip', { state: 'detached' });
    // The approved turn finishes: nothing runs any more.
    await page.getByText('当前没有运行中的任务——用下方命令栏 run「描述任务」开始。').waitFor();
    expect(kernel.log()).toContain('approval/respond');
  });

  it('runs, approves and kills tasks from the command bar and fills the runs timeline', async () => {
    const approved = await runWaitingTask('run 运行 `git status` 看看');
    await command(`approve ${approved}`);
    await page.waitForFunction(() => document.querySelectorAll('.con-approval').length === 0);
    await page.waitForFunction((id) => ![...document.querySelectorAll('.con-row .con-row-id')].some((e) => e.textContent === id), approved);

    const killed = await runWaitingTask('run 执行 `sleep 100`');
    const badges = () => page.$$eval('.con-badge', (els) => els.map((e) => e.textContent!.trim()));
    expect(await badges()).toEqual(['运行中 1', '待审批 1', '队列 0']);
    await command(`kill ${killed}`);
    await page.locator('.con-queue-item', { hasText: killed }).getByText('已终止').waitFor();
    expect(await page.$('.cmd-error')).toBeNull();
    await page.waitForFunction(() => document.querySelectorAll('.con-row').length === 0);
    expect((await badges())[2]).toBe('队列 1');
    await command('attach #99');
    expect(await page.textContent('.cmd-error')).toBe('没有编号 99 的任务');
    expect(await page.textContent('.cmd-right')).toContain('kernel connected');
    // With an error beside them, the hint and the connection word still read on one line each.
    const lines = await page.$$eval('.cmd-hint, .cmd-right', (els) => els.map((e) => e.getClientRects().length === 1 && e.getBoundingClientRect().height < 24));
    expect(lines).toEqual([true, true]);
    await screenshot(page, 'console-cockpit');

    await page.getByRole('tab', { name: '运行记录' }).click();
    await page.waitForSelector('.runs-group');
    const groups = await page.$$eval('.runs-group', (els) =>
      els.map((g) => ({
        id: g.querySelector('.runs-group-id')!.textContent,
        kinds: [...g.querySelectorAll('.runs-kind')].map((k) => k.textContent),
      })),
    );
    const approvedGroup = groups.find((g) => g.id === approved)!;
    expect(approvedGroup.kinds[0]).toBe('回合结束');
    expect(approvedGroup.kinds).toContain('请求审批');
    expect(groups.length).toBeGreaterThanOrEqual(4);
    expect(await page.textContent('.con-today')).toMatch(/^今日 \d+ runs · ¥\d+\.\d\d$/);
    await settledScreenshot(page, 'console-runs');
    expect(errors).toEqual([]);
  });
});
