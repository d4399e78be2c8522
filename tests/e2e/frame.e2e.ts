// The app frame in Chromium against the built page and the stand-in kernel:
// both themes, the column grid at two widths, the palette by keyboard.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchChromium, newPage, screenshot, settle, settledScreenshot } from './support/browser';
import { serveDist, type StaticServer } from './support/static-server';
import { startKernelWhenFree, type RunningKernel } from './support/kernel';

describe('the app frame', () => {
  let server: StaticServer;
  let kernel: RunningKernel;
  let browser: Browser;

  beforeAll(async () => {
    server = await serveDist();
    kernel = await startKernelWhenFree({ allowedOrigins: [server.url] });
    browser = await launchChromium();
  }, 200_000);

  afterAll(async () => {
    await browser?.close();
    await kernel?.stop();
    await server?.close();
  });

  /** The page's uncaught errors, by page. */
  const pageErrors = new WeakMap<Page, string[]>();

  async function openPage(width = 1280, height = 800, reducedMotion: 'reduce' | 'no-preference' = 'reduce'): Promise<Page> {
    const { page, errors } = await newPage(browser, { width, height, reducedMotion });
    pageErrors.set(page, errors);
    await page.goto(server.url + '/');
    await page.waitForSelector('.app-frame .titlebar');
    return page;
  }

  const columns = (page: Page) =>
    page.$eval('.app-shell', (el) => getComputedStyle(el).gridTemplateColumns.split(' ').map((v) => Math.round(parseFloat(v))));

  it('renders the frame in light and dark with the tokens on the root', async () => {
    const page = await openPage(1280, 800, 'no-preference');
    const root = () =>
      page.evaluate(() => ({
        theme: document.documentElement.dataset.theme,
        bg: getComputedStyle(document.body).backgroundColor,
        props: Array.from(document.documentElement.style).filter((p) => p.startsWith('--tdw-')).length,
      }));
    expect(await root()).toEqual({ theme: 'light', bg: 'rgb(238, 241, 238)', props: 65 });
    // Open both columns so the screenshots show the whole frame.
    await page.getByRole('button', { name: '展开侧栏' }).click();
    await page.getByRole('button', { name: '展开活动栏' }).click();
    await expect.poll(() => columns(page), { timeout: 10_000 }).toEqual([264, 736, 280]);
    await settledScreenshot(page, 'frame-light');

    // The cross-fade lasts a moment only: a busy machine can end it before a
    // look taken after the click, so the page notes its start as it happens.
    await page.evaluate(() => {
      const root = document.documentElement;
      const seen = window as unknown as { crossFadeSeen?: boolean };
      seen.crossFadeSeen = false;
      new MutationObserver((_, observer) => {
        if (!root.classList.contains('theme-transition')) return;
        seen.crossFadeSeen = true;
        observer.disconnect();
      }).observe(root, { attributes: true, attributeFilter: ['class'] });
    });
    await page.getByRole('button', { name: '切换深色/浅色' }).click();
    await page.waitForFunction(() => (window as unknown as { crossFadeSeen?: boolean }).crossFadeSeen === true);
    await page.waitForFunction(() => !document.documentElement.classList.contains('theme-transition'));
    // Software rendering can lag a frame or two behind the clock.
    await expect.poll(root, { timeout: 10_000 }).toEqual({ theme: 'dark', bg: 'rgb(7, 9, 8)', props: 65 });
    await settledScreenshot(page, 'frame-dark');
    expect(pageErrors.get(page)).toEqual([]);
    await page.close();
  });

  it.each([
    [1200, [false, false], [264, 280]],
    [1200, [true, false], [0, 280]],
    [1200, [false, true], [264, 0]],
    [1200, [true, true], [0, 0]],
    [900, [false, false], [220, 0]],
    [900, [true, false], [0, 0]],
    [900, [false, true], [264, 0]],
    [900, [true, true], [0, 0]],
  ] as const)('at %i px with [sidebar, rail] collapsed %j the side columns are %j', async (width, [sideCollapsed, railCollapsed], [side, rail]) => {
    const page = await openPage(width, 720);
    if (!sideCollapsed) await page.getByRole('button', { name: '展开侧栏' }).click();
    if (!railCollapsed) await page.getByRole('button', { name: '展开活动栏' }).click();
    await expect.poll(async () => (await columns(page)).filter((_, i) => i !== 1), { timeout: 10_000 }).toEqual([side, rail]);
    const cols = await columns(page);
    expect(cols[0] + cols[1] + cols[2]).toBe(width);
    const railShown = await page.$eval('.right-rail', (el) => getComputedStyle(el).display !== 'none');
    expect(railShown).toBe(width > 980);
    await page.close();
  });

  it('opens the palette with Ctrl+K from a text field and runs an entry by keyboard', async () => {
    const page = await openPage();
    await page.evaluate(() => {
      const input = document.createElement('input');
      input.id = 'probe';
      document.querySelector('.page-stage')!.append(input);
    });
    await page.focus('#probe');
    await page.keyboard.press('Control+k');
    const input = page.locator('.palette-input');
    await expect.poll(() => input.evaluate((el) => el === document.activeElement)).toBe(true);
    await page.keyboard.type('面板');
    expect(await page.locator('.palette-item .palette-label').allTextContents()).toEqual(['定时面板', '搜索记忆：“面板”']);
    await settle(page);
    await screenshot(page, 'frame-palette');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.palette', { state: 'detached' });
    await page.waitForSelector('.intro-page .page-title');
    expect(await page.textContent('.intro-page .page-title')).toBe('定时面板');
    await settle(page);
    await screenshot(page, 'frame-intro');

    await page.keyboard.press('Control+K');
    await page.waitForSelector('.palette');
    await page.keyboard.press('Escape');
    await page.waitForSelector('.palette', { state: 'detached' });
    await page.close();
  });

  it('shows the connection state in the status bar', async () => {
    const page = await openPage();
    const chip = page.locator('.statusbar .conn-chip');
    await chip.waitFor();
    expect(['已连接', '重连中…', '连接中…', '未连接']).toContain((await chip.textContent())?.trim());
    await page.close();
  });

  it('shows the brand animation from its copy at the displayed size', async () => {
    const page = await openPage();
    const brand = page.locator('.home-brand-gif');
    await brand.waitFor();
    await page.waitForFunction(() => (document.querySelector('.home-brand-gif') as HTMLImageElement).complete);
    const shown = await brand.evaluate((img: HTMLImageElement) => ({
      src: img.currentSrc,
      natural: [img.naturalWidth, img.naturalHeight],
      fallback: img.getAttribute('src'),
    }));
    expect(shown.src).toMatch(/\/assets\/brand-tidewright-1x-[\w-]{8}\.png$/);
    expect(shown.natural).toEqual([171, 96]);
    expect(shown.fallback).toMatch(/\/assets\/brand-tidewright-[\w-]{8}\.gif$/);
    await page.close();
  });

  it('stacks the shell above the ambient layer and lets a fixed overlay in the page cover the window', async () => {
    const page = await openPage(1280, 800, 'no-preference');
    // Wait until the stage's entrance has ended.
    await expect
      .poll(() => page.$eval('.page-stage', (el) => el.getAnimations().length), { timeout: 10_000 })
      .toBe(0);
    const probe = await page.evaluate(() => {
      const shell = getComputedStyle(document.querySelector('.app-shell')!);
      const stage = getComputedStyle(document.querySelector('.page-stage')!);
      const fixed = document.createElement('div');
      fixed.style.cssText = 'position:fixed;inset:0';
      document.querySelector('.page-stage')!.append(fixed);
      const r = fixed.getBoundingClientRect();
      return { z: shell.zIndex, pos: shell.position, transform: stage.transform, filter: stage.filter, rect: [r.left, r.top, r.width, r.height] };
    });
    expect(probe).toEqual({ z: '1', pos: 'relative', transform: 'none', filter: 'none', rect: [0, 0, 1280, 800] });
    await page.close();
  });

  it('with motion off, looping animations run one short iteration', async () => {
    const page = await openPage(1280, 800, 'no-preference');
    const style = await page.evaluate(() => {
      document.documentElement.setAttribute('data-motion', 'off');
      const s = document.createElement('span');
      s.className = 'tool-spinner';
      document.body.append(s);
      const cs = getComputedStyle(s);
      return [cs.animationName, cs.animationDuration, cs.animationIterationCount];
    });
    expect(style).toEqual(['spin', '0.001s', '1']);
    await page.close();
  });

  it('follows the reduced-transparency and reduced-motion preferences', async () => {
    const page = await openPage(1280, 800, 'reduce');
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Emulation.setEmulatedMedia', {
      features: [
        { name: 'prefers-reduced-transparency', value: 'reduce' },
        { name: 'prefers-reduced-motion', value: 'reduce' },
      ],
    });
    // Every element then transitions over 0.01 ms, so read once a frame has passed.
    const looks = () => page.evaluate(() => {
      const probe = (cls: string) => {
        const el = document.querySelector(`button.probe[class="${cls} probe"]`) ?? document.body.appendChild(document.createElement('button'));
        el.className = `${cls} probe`;
        const cs = getComputedStyle(el);
        return [cs.backgroundColor, cs.backdropFilter];
      };
      const bar = getComputedStyle(document.querySelector('.titlebar')!);
      const stage = getComputedStyle(document.querySelector('.page-stage')!);
      const glow = getComputedStyle(document.querySelector('.ambient-glow')!);
      return {
        titlebar: [bar.backgroundColor, bar.backgroundImage, bar.backdropFilter],
        btn: probe('btn'),
        primary: probe('btn btn-primary'),
        stage: [stage.transform, stage.filter],
        glow: [glow.filter, glow.backgroundImage.startsWith('radial-gradient(')],
      };
    });
    await expect.poll(looks, { timeout: 10_000 }).toEqual({
      titlebar: ['rgb(247, 249, 247)', 'none', 'none'],
      btn: ['rgb(247, 249, 247)', 'none'],
      primary: ['rgb(79, 122, 102)', 'none'],
      stage: ['none', 'none'],
      // The glows are drawn blurred by their gradients: no filter to lose, still soft.
      glow: ['none', true],
    });
    await page.close();
  });

  it('presses on the title bar land on drag regions only where the window should move', async () => {
    const page = await openPage();
    const hits = await page.evaluate(() => {
      const at = (sel: string) => {
        const r = document.querySelector(sel)!.getBoundingClientRect();
        const el = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)!;
        return `${el.tagName.toLowerCase()}${el.hasAttribute('data-tw-drag-region') ? ' drag' : ''}`;
      };
      return [at('.titlebar-logo img'), at('.titlebar-name'), at('.titlebar-spacer'), at('.titlebar .icon-btn')];
    });
    expect(hits).toEqual(['img', 'span drag', 'div drag', 'svg']);
    await page.close();
  });
});
