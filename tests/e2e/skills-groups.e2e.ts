// The skills and evolution page and the round-table groups page in Chromium
// against the built page and the stand-in kernel: a skill switched off and on
// and opened in its drawer; a group of three made in a chosen order, given a
// task and dissolved; both pages looked at in both themes.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchChromium, newPage, settledScreenshot } from './support/browser';
import { serveDist, type StaticServer } from './support/static-server';
import { chooseDemoMode, pairToken, rpcCall, startKernelWhenFree, type RunningKernel } from './support/kernel';

interface Skill {
  id: string;
  enabled?: boolean;
}
interface Group {
  id: string;
  name: string;
  session_ids: string[];
}
interface Session {
  session_id: string;
  title: string;
}

describe('skills and round-table groups', () => {
  let server: StaticServer;
  let kernel: RunningKernel;
  let token: string;
  let browser: Browser;
  let page: Page;
  let errors: string[];

  beforeAll(async () => {
    server = await serveDist();
    kernel = await startKernelWhenFree({ allowedOrigins: [server.url], env: { TIDEWRIGHT_DEMO_SEED_SESSIONS: '4' } });
    token = await pairToken(kernel);
    await chooseDemoMode(kernel, token);
    browser = await launchChromium();
    ({ page, errors } = await newPage(browser, { token }));
    await page.goto(server.url + '/');
    await page.getByRole('button', { name: '展开侧栏' }).click();
  }, 200_000);

  afterAll(async () => {
    await browser?.close();
    await kernel?.stop();
    await server?.close();
  });

  const kernelSkill = async (id: string) =>
    (await rpcCall<{ skills: Skill[] }>(kernel, token, 'skills/list')).skills.find((s) => s.id === id)!;
  const kernelGroups = async () => (await rpcCall<{ groups: Group[] }>(kernel, token, 'groups/list')).groups;
  const goTo = (label: string) => page.locator('.sidebar-nav .nav-row', { hasText: label }).click();

  // The title bar's theme button, pressed from the page: an open drawer covers it.
  const toggleTheme = () =>
    page.evaluate(() => (document.querySelector('button[aria-label="切换深色/浅色"]') as HTMLButtonElement).click());

  async function bothThemes(name: string) {
    for (const theme of ['light', 'dark'] as const) {
      const now = await page.evaluate(() => document.documentElement.dataset.theme);
      if (now !== theme) await toggleTheme();
      await page.waitForFunction((t) => document.documentElement.dataset.theme === t, theme);
      await settledScreenshot(page, `${name}-${theme}`);
    }
    await toggleTheme();
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'light');
  }

  it('switches a skill off and on, and the kernel holds each state', async () => {
    await goTo('插件技能');
    const card = page.locator('.skill-card', { hasText: '简洁答复' });
    await card.waitFor();
    expect(await page.locator('.skill-card').count()).toBe(3);
    expect(await page.textContent('.chip-count')).toBe('3 项');

    const toggle = card.getByRole('switch');
    expect(await toggle.getAttribute('aria-checked')).toBe('true');
    await toggle.click();
    await page.waitForFunction(() => document.querySelector('.skill-card.skill-off')?.textContent?.includes('简洁答复'));
    expect(await toggle.getAttribute('title')).toBe('点击启用');
    await expect.poll(async () => (await kernelSkill('concise-answers')).enabled).toBe(false);

    await page.getByRole('button', { name: '已停用', exact: true }).click();
    expect(await page.locator('.skill-card').count()).toBe(2);
    await page.getByRole('button', { name: '全部', exact: true }).click();

    await toggle.click();
    await expect.poll(async () => (await kernelSkill('concise-answers')).enabled).toBe(true);
    expect(await card.getAttribute('class')).toBe('skill-card');

    await page.getByPlaceholder('搜索技能（名称 / 描述 / 关键词）').fill('REVIEW');
    expect(await page.locator('.skill-card .skill-name').allTextContents()).toEqual(['轻量代码审查']);
    await page.getByPlaceholder('搜索技能（名称 / 描述 / 关键词）').fill('');
  });

  it('opens a skill in its drawer, switches it there, and closes it', async () => {
    await page.locator('.skill-card', { hasText: '安全执行命令' }).getByTitle('查看详情').click();
    const drawer = page.getByRole('dialog', { name: '技能详情' });
    await drawer.locator('h3', { hasText: '安全执行命令' }).waitFor();
    expect(await drawer.locator('.skill-body-pre').textContent()).toContain('# 安全执行命令');
    expect(await drawer.locator('.skill-history > div').count()).toBe(2);
    await page.waitForFunction(() => document.querySelector('.skill-drawer')?.classList.contains('in'));
    // The drawer slides and fades, and with motion off it only appears.
    const durations = () =>
      page.evaluate(() => ['.skill-drawer', '.drawer-overlay'].map((s) => getComputedStyle(document.querySelector(s)!).transitionDuration));
    expect(await durations()).toEqual(['0.26s, 0.22s', '0.22s']);
    await page.evaluate(() => document.documentElement.setAttribute('data-motion', 'off'));
    expect(await durations()).toEqual(['0.001s', '0.001s']);
    await page.evaluate(() => document.documentElement.setAttribute('data-motion', 'on'));

    await drawer.getByRole('button', { name: '停用技能' }).click();
    await drawer.getByRole('button', { name: '启用技能' }).waitFor();
    expect(await page.locator('.skill-card', { hasText: '安全执行命令' }).getAttribute('class')).toContain('skill-off');
    await expect.poll(async () => (await kernelSkill('safe-shell')).enabled).toBe(false);
    await bothThemes('skills-drawer');
    await drawer.getByRole('button', { name: '启用技能' }).click();
    await drawer.getByRole('button', { name: '停用技能' }).waitFor();
    await expect.poll(async () => (await kernelSkill('safe-shell')).enabled).toBe(true);

    await drawer.getByRole('button', { name: '关闭' }).click();
    await page.waitForFunction(() => !document.querySelector('.skill-drawer'));
    // A press on the dimmed overlay closes it as well.
    await page.locator('.skill-card', { hasText: '简洁答复' }).getByTitle('查看详情').click();
    await drawer.locator('h3', { hasText: '简洁答复' }).waitFor();
    await page.mouse.click(40, 400);
    await page.waitForFunction(() => !document.querySelector('.skill-drawer'));
    await bothThemes('skills-library');
  });

  it('shows the evolution timeline', async () => {
    await page.getByRole('tab', { name: '进化时间线' }).click();
    await page.locator('.evo-item').first().waitFor();
    expect(await page.locator('.evo-item .evo-kind').allTextContents()).toEqual(['行为调优', '记忆巩固', '技能晋升']);
    await bothThemes('skills-evolution');
  });

  it('creates a group of three in a chosen order, sends it a task and dissolves it', async () => {
    const sessions = (await rpcCall<{ sessions: Session[] }>(kernel, token, 'session/list')).sessions;
    const [a, b, c] = sessions.slice(0, 3);
    await goTo('圆桌小组');
    await page.getByText('还没有圆桌小组。').waitFor();
    await page.getByRole('button', { name: '创建小组' }).click();

    await page.getByPlaceholder('例如：文档攻坚组').fill('文档攻坚组');
    const row = (s: Session) => page.locator('.group-pick-row', { hasText: s.title });
    for (const s of [a, b, c]) await row(s).click();
    const order = () => page.locator('.group-order-item .group-order-title').allTextContents();
    expect(await order()).toEqual([a.title, b.title, c.title]);

    // Drag the first onto the last: it takes the last place.
    await page.locator('.group-order-item').nth(0).dragTo(page.locator('.group-order-item').nth(2));
    expect(await order()).toEqual([b.title, c.title, a.title]);
    // ↑ on the last brings it back one place.
    await page.locator('.group-order-item').nth(2).getByRole('button', { name: '上移' }).click();
    expect(await order()).toEqual([b.title, a.title, c.title]);
    await bothThemes('groups-create');

    await page.getByRole('button', { name: '创建小组' }).click();
    const detail = page.locator('.group-detail');
    await detail.locator('.group-detail-name', { hasText: '文档攻坚组' }).waitFor();
    const [group] = await kernelGroups();
    expect(group.session_ids).toEqual([b.session_id, a.session_id, c.session_id]);
    expect(await detail.locator('.group-seg-name').allTextContents()).toEqual([b.title, a.title, c.title]);

    const task = page.getByPlaceholder('对「文档攻坚组」发任务，圆桌按序执行…');
    await task.fill('总结一下项目进展');
    await task.press('Enter');
    await detail.getByText('圆桌执行已提交（3 个 turn，按发言顺序跑）').waitFor();
    expect(await task.inputValue()).toBe('');
    await bothThemes('groups-detail');

    await detail.getByRole('button', { name: '← 返回列表' }).click();
    const card = page.locator('.group-card', { hasText: '文档攻坚组' });
    expect(await card.locator('.group-card-meta').textContent()).toBe(`3 成员 · ${b.title} / ${a.title} / ${c.title}`);
    await bothThemes('groups-list');
    await card.click();
    await detail.getByRole('button', { name: '解散' }).click();
    await page.getByText('还没有圆桌小组。').waitFor();
    expect(await kernelGroups()).toEqual([]);
    expect(errors).toEqual([]);
  });
});
