// The built page against a stand-in kernel that answers in shapes the protocol
// does not allow (a null in a list, a number or an object for a text, repeated
// ids, missing numbers): every page shows what it can, the frame stays, and
// no field reads "undefined", "null" or "[object Object]". Its configuration
// holds appearance extras that cannot be turned into text.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { screenshot } from './support/browser';
import { chooseDemoMode } from './support/kernel';
import { openPaired, startPairedStack, type PairedStack } from './support/stack';

describe('a kernel that answers malformed records', () => {
  let stack: PairedStack;
  let page: Page;
  let errors: string[];

  beforeAll(async () => {
    stack = await startPairedStack({ env: { TIDEWRIGHT_DEMO_MALFORMED: '1', TIDEWRIGHT_DEMO_SEED_SESSIONS: '2' } });
    await chooseDemoMode(stack.kernel, stack.token);
    ({ page, errors } = await openPaired(stack));
    await page.getByRole('button', { name: '展开侧栏' }).click();
  }, 200_000);

  afterAll(() => stack?.close());

  /** The frame is whole, no view fell back to its fault card, and no field shows a stray word. */
  async function frameAndPageStand(): Promise<void> {
    for (const part of ['.titlebar', '.sidebar', '.statusbar', '.main-content']) {
      expect(await page.locator(part).count(), part).toBe(1);
    }
    expect(await page.locator('.view-fault').count()).toBe(0);
    const shown = await page.locator('.app-frame').innerText();
    expect(shown).not.toMatch(/undefined|\[object Object\]|NaN/);
    expect(errors).toEqual([]);
  }

  it('the sidebar and the palette list sessions whose titles are a number and an object', async () => {
    await page.waitForSelector('.sidebar >> text=42');
    await page.keyboard.press('Control+k');
    await page.locator('.palette-input').fill('4');
    expect(await page.locator('.palette-item .palette-label').allTextContents()).toContain('42');
    await page.keyboard.press('Escape');
    await page.waitForSelector('.palette', { state: 'detached' });
    await frameAndPageStand();
  });

  it('the user centre counts only real providers when the list holds null', async () => {
    await page.getByRole('button', { name: '打开用户中心' }).click();
    await page.waitForSelector('text=/\\d+\\/\\d+ 已配置/');
    await frameAndPageStand();
    await page.getByRole('button', { name: '返回首页' }).click();
  });

  it('the SSH hosts with one id are edited and deleted one at a time, a host without a port reads 22', async () => {
    await page.getByRole('button', { name: '打开设置' }).click();
    await page.getByRole('button', { name: '连接', exact: true }).click();
    const hosts = page.getByRole('textbox', { name: 'SSH 主机' });
    await expect.poll(() => hosts.evaluateAll((els) => els.map((e) => (e as HTMLInputElement).value))).toEqual([
      'one.example',
      'two.example',
    ]);
    expect(
      await page.getByRole('textbox', { name: 'SSH 端口' }).evaluateAll((els) => els.map((e) => (e as HTMLInputElement).value)),
    ).toEqual(['22', '22']);
    await hosts.first().fill('edited.example');
    expect(await hosts.nth(1).inputValue()).toBe('two.example');
    await screenshot(page, 'malformed-ssh-hosts');
    await page.locator('.hook-row').first().getByRole('button', { name: '删除' }).click();
    expect(await hosts.evaluateAll((els) => els.map((e) => (e as HTMLInputElement).value))).toEqual(['two.example']);
    await page.getByRole('button', { name: '用量与模型' }).click();
    await page.waitForSelector('.settings-page-title >> text=用量与模型');
    await frameAndPageStand();
    await page.getByRole('button', { name: '← 返回应用' }).click();
  });

  it('a skill whose detail holds no SKILL.md text opens no editor in the settings, so no save can erase it', async () => {
    await page.getByRole('button', { name: '打开设置' }).click();
    await page.getByRole('button', { name: '技能', exact: true }).click();
    await page.locator('.about-row', { hasText: 'concise-answers' }).getByRole('button', { name: '编辑' }).click();
    await page.locator('.saved-flash', { hasText: '读取技能失败：内核未返回 SKILL.md 正文' }).waitFor();
    expect(await page.locator('.hook-group').count()).toBe(0);
    await frameAndPageStand();
    await page.getByRole('button', { name: '← 返回应用' }).click();
  });

  it('the groups page shows a group named by an object, the skill drawer a detail of objects and nulls', async () => {
    await page.locator('.sidebar-nav .nav-row', { hasText: '圆桌小组' }).click();
    await page.waitForSelector('text={"en":"object name"}');
    await frameAndPageStand();

    await page.locator('.sidebar-nav .nav-row', { hasText: '插件技能' }).click();
    await page.locator('.skill-card-main').last().click();
    await page.waitForSelector('.skill-drawer-desc >> text={"text":"object description"}');
    await screenshot(page, 'malformed-skill-drawer');
    await frameAndPageStand();
  });
});
