// The preference panels in Chromium against the built page and the stand-in
// kernel: a general setting and a captured shortcut reach the kernel, the
// appearance file goes out and comes back in through the real file chooser,
// the saved extras hold over a theme change and a reload, and each panel in
// both themes at two widths.
import { readFileSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { settledScreenshot } from './support/browser';
import { kernelConfig } from './support/kernel';
import { openSettingsTab, startPairedStack, type PairedStack } from './support/stack';

describe('the preference panels', () => {
  let stack: PairedStack;
  beforeAll(async () => {
    stack = await startPairedStack();
  }, 200_000);
  afterAll(() => stack?.close());

  const openTab = (tab: string, width?: number, height?: number) => openSettingsTab(stack, tab, width, height);

  const flash = (page: Page) => page.locator('.saved-flash');
  const rootProp = (page: Page, name: string) =>
    page.evaluate((n) => document.documentElement.style.getPropertyValue(n), name);

  it('a general setting is saved whole and reads back from the kernel; a mode card saves at once', async () => {
    const { page, errors } = await openTab('通用');
    await page.getByRole('switch', { name: '程序化工具调用' }).click();
    await page.getByRole('switch', { name: '加速索引' }).click();
    await page.getByRole('switch', { name: '加入提前灰度' }).click();
    // Outside the shell there is no tray; the flash says the switch is not saved yet.
    await page.getByRole('switch', { name: '显示在菜单栏' }).click();
    await expect.poll(() => flash(page).textContent()).toBe('当前环境不支持托盘图标（需桌面壳层）；保存后生效');
    expect((await kernelConfig(stack.kernel, stack.token)).general).toBeUndefined();

    await page.getByRole('button', { name: '保存通用设置' }).click();
    await expect.poll(() => flash(page).textContent()).toBe('通用设置已保存');
    const config = await kernelConfig(stack.kernel, stack.token);
    expect([config.general, config.ptc, config.indexing, config.notifications]).toEqual([
      { tray: true, autostart: false, keep_awake: false, early_access: true },
      true,
      false,
      { desktop: true, background_progress: true },
    ]);

    await page.getByRole('radio', { name: /适用于日常工作/ }).click();
    await expect.poll(() => flash(page).textContent()).toBe('已切换到日常生活模式');
    expect((await kernelConfig(stack.kernel, stack.token)).mode).toBe('daily');
    expect(await page.getByRole('radio', { name: /适用于日常工作/ }).getAttribute('aria-checked')).toBe('true');
    expect(errors).toEqual([]);
    await page.close();
  });

  it('a captured shortcut is saved with the follow-up mode; the palette key is recorded, not obeyed', async () => {
    const { page, errors } = await openTab('快捷键');
    const capture = page.getByRole('button', { name: /^快捷呼出小窗：/ });
    expect(await capture.textContent()).toBe('Ctrl+Shift+K');
    await capture.click();
    expect(await capture.textContent()).toBe('按下快捷键…');
    await page.keyboard.down('Control');
    await page.keyboard.down('Alt');
    await page.keyboard.press('KeyJ');
    await page.keyboard.up('Alt');
    await page.keyboard.up('Control');
    expect(await capture.textContent()).toBe('Ctrl+Alt+J');
    await capture.click();
    await page.keyboard.press('Control+k');
    expect(await capture.textContent()).toBe('Ctrl+K');
    expect(await page.locator('.palette-input').count()).toBe(0);

    await page.getByRole('radio', { name: 'Ctrl+Enter' }).click();
    await page.getByRole('radio', { name: '立即插入' }).click();
    await page.getByRole('button', { name: '保存快捷键设置' }).click();
    await expect.poll(() => flash(page).textContent()).toBe('快捷键设置已保存');
    const config = await kernelConfig(stack.kernel, stack.token);
    expect([config.shortcuts, config.followup_mode]).toEqual([
      { quick_window: 'Ctrl+K', dictation: 'Ctrl+Shift+D', ptt: 'Ctrl+Shift+Space', send: 'ctrl-enter', disabled: false },
      'steerable',
    ]);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('an appearance file comes in through the file chooser, holds over a theme change and a reload, and goes out again', async () => {
    const { page, errors } = await openTab('外观');
    const importFile = async (name: string, text: string) => {
      const chooser = page.waitForEvent('filechooser');
      await page.getByRole('button', { name: '导入外观配置' }).click();
      await (await chooser).setFiles({ name, mimeType: 'application/json', buffer: Buffer.from(text) });
    };

    await importFile('broken.json', '{ not json');
    await expect.poll(() => flash(page).textContent()).toBe('解析失败：不是有效的外观配置');
    await importFile('other.json', JSON.stringify({ version: 1, appearance_extra: 'dark' }));
    await expect.poll(() => flash(page).textContent()).toBe('文件格式不符');
    expect((await kernelConfig(stack.kernel, stack.token)).appearance_extra).toBeUndefined();

    const file = { version: 1, appearance_extra: { accent: '#a07e3e', chat_width: 'wide', code_size: 16, bg: 'url(https://example.com/x.png)' } };
    await importFile('mine.json', JSON.stringify(file));
    await expect.poll(() => flash(page).textContent()).toBe('外观配置已导入（已忽略无效项：bg）');
    const stored = (await kernelConfig(stack.kernel, stack.token)).appearance_extra as Record<string, unknown>;
    expect([stored.accent, stored.chat_width, stored.code_size, stored.bg]).toEqual(['#a07e3e', 'wide', 16, '#eef1ee']);
    expect(await rootProp(page, '--tdw-color-accent')).toBe('#a07e3e');
    expect(await rootProp(page, '--tdw-chat-width')).toBe('980px');
    expect(await page.locator('.theme-swatch').count()).toBe(0);

    // The extras belong to the light mode: the dark theme keeps its own colours, the widths and sizes stay.
    await page.getByRole('button', { name: '切换深色/浅色' }).click();
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
    expect(await rootProp(page, '--tdw-color-accent')).toBe('#8fbfa6');
    expect([await rootProp(page, '--tdw-chat-width'), await rootProp(page, '--tdw-code-font-size')]).toEqual(['980px', '16px']);
    await page.getByRole('button', { name: '切换深色/浅色' }).click();
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'light');
    expect(await rootProp(page, '--tdw-color-accent')).toBe('#a07e3e');

    // A reload starts on the home page; the saved extras come back with the configuration.
    await page.reload();
    await page.waitForSelector('.statusbar .conn-chip.conn-open');
    await page.waitForFunction(() => document.documentElement.style.getPropertyValue('--tdw-chat-width') === '980px');
    expect(await rootProp(page, '--tdw-color-accent')).toBe('#a07e3e');

    await page.getByRole('button', { name: '打开设置' }).click();
    await page.locator('.settings-nav').getByRole('button', { name: '外观', exact: true }).click();
    const download = page.waitForEvent('download');
    await page.getByRole('button', { name: '导出外观配置', exact: true }).click();
    const saved = await download;
    expect(saved.suggestedFilename()).toBe('tidewright-appearance.json');
    const exported = JSON.parse(readFileSync(await saved.path(), 'utf8'));
    expect([exported.version, exported.appearance_extra.accent, exported.appearance_extra.chat_width]).toEqual([1, '#a07e3e', 'wide']);
    await expect.poll(() => flash(page).textContent()).toBe('外观配置已导出');
    expect(errors).toEqual([]);
    await page.close();
  });

  /** The contrast of the body's text on the window ground as the page paints them, translucent text laid over the ground. */
  const shownContrast = (page: Page) =>
    page.evaluate(() => {
      const channels = (css: string) => (css.match(/[\d.]+/g) ?? []).map(Number);
      const style = getComputedStyle(document.body);
      const [br, bg, bb] = channels(style.backgroundColor);
      const [fr, fg, fb, fa = 1] = channels(style.color);
      const over = (f: number, b: number) => f * fa + b * (1 - fa);
      const lum = (rgb: number[]) => {
        const [r, g, b] = rgb.map((c) => {
          const x = c / 255;
          return x <= 0.03928 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4;
        });
        return 0.2126 * r + 0.7152 * g + 0.0722 * b;
      };
      const [hi, lo] = [lum([br, bg, bb]), lum([over(fr, br), over(fg, bg), over(fb, bb)])].sort((x, y) => y - x);
      return (hi + 0.05) / (lo + 0.05);
    });

  it('in the dark theme a chosen background or text colour is checked against the colours the page shows', async () => {
    const { page, errors } = await openTab('外观');
    await page.getByRole('radio', { name: '深色' }).click();
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
    const colour = (label: string) => page.getByRole('textbox', { name: label, exact: true });

    await colour('背景色').fill('#f5f5f5');
    await page.waitForFunction(() => document.documentElement.style.getPropertyValue('--tdw-color-bg-base') === '#f5f5f5');
    await settledScreenshot(page, 'appearance-dark-light-ground');
    expect(await shownContrast(page)).toBeGreaterThanOrEqual(4.5);

    await colour('背景色').fill('#eef1ee');
    await colour('前景色').fill('#222222');
    await settledScreenshot(page, 'appearance-dark-dark-text');
    expect(await shownContrast(page)).toBeGreaterThanOrEqual(4.5);
    expect(errors).toEqual([]);
    await page.close();
  });

  const PANELS = ['通用', '外观', '语音', '快捷键', '个性化', '浏览器'];
  it.each([1280, 900])('each panel in both themes at %i px', async (width) => {
    const { page, errors } = await openTab('通用', width, 760);
    for (const theme of ['light', 'dark']) {
      if (theme === 'dark') {
        await page.getByRole('button', { name: '切换深色/浅色' }).click();
        await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
      }
      for (const tab of PANELS) {
        await page.locator('.settings-nav').getByRole('button', { name: tab, exact: true }).click();
        await page.waitForFunction((t) => document.querySelector('.settings-page-title')?.textContent === t, tab);
        // The panel's rows fit the column: nothing sticks out sideways.
        const overflow = await page.evaluate(() => {
          const column = document.querySelector('.settings-column')!.getBoundingClientRect();
          return Array.from(document.querySelectorAll('.settings-column *'))
            .filter((el) => el.getBoundingClientRect().right > column.right + 1)
            .map((el) => el.className || el.tagName);
        });
        expect(overflow).toEqual([]);
        const name = `prefs-${PANELS.indexOf(tab) + 1}-${theme}-${width}`;
        await page.evaluate(() => document.querySelector('.settings-panel')!.scrollTo(0, 0));
        await settledScreenshot(page, name);
        await page.evaluate(() => document.querySelector('.settings-panel')!.scrollTo(0, 1e6));
        await settledScreenshot(page, name + '-end');
      }
    }
    expect(errors).toEqual([]);
    await page.close();
  }, 240_000);
});
