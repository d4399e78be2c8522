// The road of one prompt in Chromium against the built page and the stand-in
// kernel: the model gate on the home page, then tasks started there and
// followed on the task page through tools, plans, approvals and an interrupt.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchChromium, newPage, settledScreenshot } from './support/browser';
import { serveDist, type StaticServer } from './support/static-server';
import { kernelConfig, pairToken, rpcCall, startKernelWhenFree, type RunningKernel } from './support/kernel';

describe('conversation road', () => {
  let server: StaticServer;
  let kernel: RunningKernel;
  let browser: Browser;
  let page: Page;
  let token: string;
  let errors: string[];

  beforeAll(async () => {
    server = await serveDist();
    kernel = await startKernelWhenFree({ allowedOrigins: [server.url] });
    token = await pairToken(kernel);
    browser = await launchChromium();
    ({ page, errors } = await newPage(browser, { reducedMotion: 'reduce', token }));
    await page.goto(server.url + '/');
    await page.waitForSelector('.home .home-input');
    await page.waitForSelector('.home-foot .conn-open');
  }, 200_000);

  afterAll(async () => {
    await browser?.close();
    await kernel?.stop();
    await server?.close();
  });

  const composer = () => page.locator('.home-input');
  const chat = () => page.locator('.task-view');

  async function startOnHome(text: string) {
    if ((await page.locator('.home').count()) === 0) {
      await page.keyboard.press('Control+n');
      await page.waitForSelector('.home .home-input');
    }
    await composer().fill(text);
    await composer().press('Enter');
    await chat().waitFor();
  }

  it('refuses to start work with the default demo model and says why', async () => {
    await page.waitForSelector('.home-foot-nomodel');
    expect(await page.locator('.model-warn-dot').count()).toBe(1);
    await composer().fill('总结一下 README');
    await composer().press('Enter');
    // The toast leaves by itself after 3200 ms, which a busy machine can spend
    // on a few round trips: its text is read in the same look that finds it
    // fully shown, and its picture taken before anything else.
    const shown = await page.waitForFunction(() => {
      const toast = document.querySelector('.toast');
      return toast && getComputedStyle(toast).opacity === '1' ? toast.textContent : null;
    });
    expect(await shown.jsonValue()).toBe('尚未配置模型：可在模型选择器中选择真实模型，或选「演示模式」体验');
    await settledScreenshot(page, 'home-gate-refused');
    expect(await composer().inputValue()).toBe('总结一下 README');
    expect(await page.locator('.home').count()).toBe(1);
    await page.locator('.toast').waitFor({ state: 'detached', timeout: 6000 });
  });

  it('lifts the gate when the demo model is chosen in the picker', async () => {
    await page.getByRole('button', { name: '选择模型' }).click();
    const pop = page.locator('.model-menu-pop');
    await pop.waitFor();
    await settledScreenshot(page, 'home-model-menu');
    await pop.getByPlaceholder('搜索模型...').fill('mock');
    await pop.getByRole('option', { name: /演示模式/ }).click();
    await page.waitForSelector('.model-warn-dot', { state: 'detached' });
    await page.waitForSelector('.home-foot-right:has-text("演示模型")');
    const config = await kernelConfig(kernel, token);
    expect(config.demo_mode).toBe(true);
    expect(config.model).toMatchObject({ provider: 'mock', id: 'mock-1' });
    expect(await page.textContent('.home-foot-right')).toBe('tokens 0 · cost ¥0.00 · 演示模型');
  });

  it('starts a task from the home page and streams the answer with its markdown, tools and a finished plan', async () => {
    // The draft typed before the refusal is still there.
    expect(await composer().inputValue()).toBe('总结一下 README');
    await composer().press('Enter');
    await chat().waitFor();
    expect(await page.textContent('.task-title')).toBe('总结一下 README');
    await page.waitForSelector('.plan-card.plan-done');
    const answer = page.locator('.assistant-body').last();
    await answer.locator('.md-h2', { hasText: '任务概览' }).waitFor();
    expect(await answer.locator('.md-code-wrap').count()).toBe(1);
    expect(await answer.locator('strong', { hasText: 'episodic' }).count()).toBe(1);
    expect(await page.locator('.tool-line .tool-line-name').allTextContents()).toEqual(['read_file', 'list_dir']);
    expect(await page.locator('.tool-line.tool-line-ok, .tool-line:has(.tool-status-ok)').count()).toBe(2);
    expect(await page.locator('.plan-card.plan-done .plan-step.done').count()).toBe(4);
    expect(await page.locator('.user-instr-text').first().textContent()).toBe('总结一下 README');
    await answer.scrollIntoViewIfNeeded();
    await settledScreenshot(page, 'task-answer');
  });

  it('answers an inline approval with 批准 and the command runs', async () => {
    await startOnHome('请运行命令 `ls -la`');
    const approval = page.locator('.approval-inline');
    await approval.waitFor();
    expect(await approval.textContent()).toContain('ls -la');
    // Until the turn ends the plan has open steps.
    expect(await page.locator('.plan-card.plan-done').count()).toBe(0);
    await settledScreenshot(page, 'task-approval');
    await approval.getByRole('button', { name: '批准', exact: true }).click();
    await approval.waitFor({ state: 'detached' });
    await page.waitForSelector('.plan-card.plan-done');
    const run = page.locator('.tool-line', { hasText: 'run_command' });
    expect(await run.locator('.tool-status-ok').count()).toBe(1);
  });

  it('answers an inline approval with 拒绝 and the tool fails', async () => {
    await startOnHome('执行 `rm -rf build`');
    const approval = page.locator('.approval-inline');
    await approval.waitFor();
    await approval.getByRole('button', { name: '拒绝' }).click();
    await approval.waitFor({ state: 'detached' });
    await page.waitForSelector('.plan-card.plan-done');
    const run = page.locator('.tool-line', { hasText: 'run_command' });
    expect(await run.locator('.tool-status-failed').count()).toBe(1);
    await settledScreenshot(page, 'task-denied');
  });

  it('interrupts a turn that waits for approval', async () => {
    await startOnHome('运行 shell 脚本');
    await page.locator('.approval-inline').waitFor();
    await page.locator('.task-head .con-act', { hasText: 'pause' }).click();
    await page.locator('.chat-row-status', { hasText: '已中断' }).waitFor();
    const run = page.locator('.tool-line', { hasText: 'run_command' });
    await run.locator('.tool-status-failed').waitFor();
    expect(await run.locator('.tool-line-result').textContent()).toBe('已中断');
    await settledScreenshot(page, 'task-interrupted');
    // The interrupted turn's request stays queued until answered; dismiss it.
    await page.locator('.approval-inline').getByRole('button', { name: '拒绝' }).click();
    await page.locator('.approval-inline').waitFor({ state: 'detached' });
    await page.waitForFunction(() => document.querySelector('.task-attached')?.textContent?.startsWith('detached'));
  });

  it('lists the tasks under 接着做 on the home page with the run’s totals', async () => {
    await page.keyboard.press('Control+n');
    // The rows fill in as the home page reads the sessions and the last turns
    // settle: each is looked at until it shows its final state.
    await expect
      .poll(() => page.locator('.home-next-row .home-next-title').allTextContents(), { timeout: 30_000 })
      .toEqual(['运行 shell 脚本', '执行 `rm -rf build`', '请运行命令 `ls -la`']);
    await expect
      .poll(() => page.locator('.home-next-row .home-next-meta').first().textContent(), { timeout: 30_000 })
      .toBe('已完成 · 待查看');
    await expect
      .poll(() => page.textContent('.home-foot-right'), { timeout: 30_000 })
      .toMatch(/^tokens \d+(\.\d)?k? · cost ¥\d+\.\d\d · 演示模型$/);
    await settledScreenshot(page, 'home-next-up');
    expect(errors).toEqual([]);
  });

  it('adds chosen files as tags, and shows the context bar’s menus and the picker in both themes', async () => {
    await composer().fill('整理');
    await page.getByRole('button', { name: '添加附件' }).click();
    const attach = page.locator('.attach-pop');
    await attach.waitFor();
    expect(await attach.getByRole('menuitem').allTextContents()).toEqual(['图片', '音频', '视频', '文件']);
    const chooser = page.waitForEvent('filechooser');
    await attach.getByRole('menuitem', { name: '文件' }).click();
    await (
      await chooser
    ).setFiles([
      { name: 'report.xlsx', mimeType: 'application/octet-stream', buffer: Buffer.from('x') },
      { name: 'notes.md', mimeType: 'text/markdown', buffer: Buffer.from('y') },
    ]);
    await page.waitForFunction(() => document.activeElement?.classList.contains('home-input'));
    expect(await composer().inputValue()).toBe('整理 @report.xlsx @notes.md');
    await settledScreenshot(page, 'home-attached');

    const workspace = page.getByTitle('选择工作区文件夹');
    const env = page.getByTitle('切换运行环境');
    for (const theme of ['light', 'dark']) {
      if (theme === 'dark') await page.getByRole('button', { name: '切换深色/浅色' }).click();
      await workspace.click();
      const label = await workspace.locator('.ctx-label').textContent();
      expect(await page.locator('.ctx-menu .ctx-menu-hint').textContent()).toBe('当前：' + label);
      await settledScreenshot(page, `home-workspace-menu-${theme}`);
      // The other button switches straight to its menu.
      await env.click();
      // The open menu switches over: its entries are read once the new ones are in.
      await expect
        .poll(() => page.locator('.ctx-menu').getByRole('menuitemradio').allTextContents(), { timeout: 30_000 })
        .toEqual(['本地环境', '云端环境开发中']);
      await settledScreenshot(page, `home-env-menu-${theme}`);
      await page.keyboard.press('Escape');
      await page.locator('.ctx-menu').waitFor({ state: 'detached' });
      await page.getByRole('button', { name: '选择模型' }).click();
      await page.locator('.model-menu-pop').waitFor();
      await settledScreenshot(page, `home-model-menu-${theme}`);
      await page.keyboard.press('Escape');
      await page.locator('.model-menu-pop').waitFor({ state: 'detached' });
    }
    expect(errors).toEqual([]);
    // Seven settled screenshots of glass menus in two themes, drawn in software.
  }, 150_000);
});
