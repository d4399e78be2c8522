// The settings area in Chromium against the built page and the stand-in
// kernel: the ways in, the navigation and its search, both themes at two widths.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { newPage, settledScreenshot } from './support/browser';
import type { StaticServer } from './support/static-server';
import { openPaired, startPairedStack, type PairedStack } from './support/stack';

describe('the settings area', () => {
  let stack: PairedStack;
  let server: StaticServer;
  let browser: Browser;

  beforeAll(async () => {
    stack = await startPairedStack();
    ({ server, browser } = stack);
  }, 200_000);
  afterAll(() => stack?.close());

  const openPairedAt = (width: number, height?: number) => openPaired(stack, width, height);

  const title = (page: Page) => page.textContent('.settings-page-title');
  const navRows = (page: Page) => page.locator('.settings-nav-row').allTextContents();

  it('the status bar’s gear and the palette’s 设置 open it on 通用; the search filters the navigation', async () => {
    const { page, errors } = await openPairedAt(1280);
    await page.getByRole('button', { name: '打开设置' }).click();
    await page.waitForSelector('.settings-page');
    expect(await title(page)).toBe('通用');
    expect(await page.textContent('.settings-nav-row.active')).toBe('通用');
    // The kernel's configuration is loaded: no notice stands above the panel.
    expect(await page.locator('text=尚未载入内核配置').count()).toBe(0);

    await page.getByRole('button', { name: '用量与模型' }).click();
    expect(await title(page)).toBe('用量与模型');
    await page.getByRole('button', { name: '← 返回应用' }).click();
    await page.waitForSelector('.home');

    await page.keyboard.press('Control+k');
    await page.locator('.palette-input').fill('设置');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.settings-page');
    // Every visit starts afresh on the first tab.
    expect(await title(page)).toBe('通用');

    const search = page.getByRole('textbox', { name: '搜索设置' });
    await search.fill('Webhook');
    expect(await navRows(page)).toEqual(['连接']);
    expect(await page.locator('.settings-nav-group-title').allTextContents()).toEqual(['管理']);
    expect(await title(page)).toBe('通用');
    await page.getByRole('button', { name: '连接' }).click();
    expect(await title(page)).toBe('连接');
    await search.fill('没有这一项');
    expect(await page.textContent('.settings-nav')).toBe('没有匹配「没有这一项」的设置项。');
    await search.fill('');
    expect(await navRows(page)).toHaveLength(18);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('without a paired kernel the panels say the configuration is not loaded', async () => {
    const { page, errors } = await newPage(browser, { width: 1280, height: 800, reducedMotion: 'reduce' });
    await page.goto(server.url + '/');
    await page.getByRole('button', { name: '打开设置' }).click();
    await page.getByText('尚未载入内核配置：这里显示的是默认值，载入后才能保存。').waitFor();
    expect(errors).toEqual([]);
    await page.close();
  });

  it.each([1280, 900])('looks right in both themes at %i px; the columns scroll on their own', async (width) => {
    const { page, errors } = await openPairedAt(width, 720);
    await page.getByRole('button', { name: '打开设置' }).click();
    await page.waitForSelector('.settings-page');
    // The last tab's row is reachable inside the navigation, and the page itself does not scroll.
    await page.getByRole('button', { name: '已归档任务' }).click();
    const geometry = await page.evaluate(() => {
      const nav = document.querySelector('.settings-nav')!.getBoundingClientRect();
      const row = document.querySelector('.settings-nav-row.active')!.getBoundingClientRect();
      const pageEl = document.querySelector('.settings-page')!;
      return { rowInside: row.bottom <= nav.bottom + 0.5 && row.top >= nav.top - 0.5, pageScrolls: pageEl.scrollHeight > pageEl.clientHeight };
    });
    expect(geometry).toEqual({ rowInside: true, pageScrolls: false });
    await page.getByRole('button', { name: '通用' }).click();
    await page.getByRole('textbox', { name: '搜索设置' }).fill('模型');
    await settledScreenshot(page, `settings-light-${width}`);
    await page.getByRole('button', { name: '切换深色/浅色' }).click();
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark' && !document.documentElement.classList.contains('theme-transition'));
    await settledScreenshot(page, `settings-dark-${width}`);
    expect(errors).toEqual([]);
    await page.close();
  });
});
