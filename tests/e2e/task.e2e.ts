// The task page in Chromium against the stand-in kernel: start a task, send a
// follow-up, watch the turn stream in, answer its approval inline.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchChromium, screenshot, settle, settledScreenshot } from './support/browser';
import { chooseDemoMode, pairToken, startKernelWhenFree, type RunningKernel } from './support/kernel';
import { serveDist, type StaticServer } from './support/static-server';

// The page's own origin must be allowed, or every call it makes is refused
// by CORS and the page stays reconnecting.
function startPageKernel(origin: string, fast = true): Promise<RunningKernel> {
  return startKernelWhenFree({ allowedOrigins: [origin], fast });
}

/** A token for the page, with demo mode chosen so that the model gate lets instructions through. */
async function pairAndAllowDemo(kernel: RunningKernel): Promise<string> {
  const token = await pairToken(kernel);
  await chooseDemoMode(kernel, token);
  return token;
}

/** Opens the page paired and starts a task from the home page's input. */
async function startTaskFromHome(page: Page, text: string): Promise<void> {
  await page.addInitScript((t) => localStorage.setItem('tidewright.token', t), token);
  await page.goto(server.url + '/');
  await page.waitForSelector('.home-foot .conn-open');
  await page.locator('.home-input').fill(text);
  await page.locator('.home-input').press('Enter');
}

let server: StaticServer;
let browser: Browser;
let kernel: RunningKernel;
let token = '';

beforeAll(async () => {
  // TIDEWRIGHT_E2E_DIST: a private build to serve instead of desktop/dist.
  server = await serveDist(process.env.TIDEWRIGHT_E2E_DIST || undefined);
  browser = await launchChromium();
  kernel = await startPageKernel(server.url);
  token = await pairAndAllowDemo(kernel);
}, 180_000);

afterAll(async () => {
  await kernel?.stop();
  await browser?.close();
  await server?.close();
});

describe('the task page', () => {
  it('streams a turn, shows its tool lines and plan, and takes an inline approval', async () => {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    try {
      await playTurn(page);
    } catch (err) {
      await screenshot(page, 'taskpage-failed');
      throw err;
    } finally {
      await page.close();
    }
  }, 120_000);
});

describe('the page offline', () => {
  // The page's own origin stands in for the shell's twapp://localhost; the
  // kernel's gateway is the only other host it may ask.
  it('asks no host but its own and the kernel\'s from start-up through a streamed turn, and every request succeeds', async () => {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    const asked = new Set<string>();
    const failed: string[] = [];
    page.on('request', (r) => asked.add(new URL(r.url()).origin));
    page.on('requestfailed', (r) => failed.push(`${r.url()} ${r.failure()?.errorText}`));
    page.on('response', (r) => {
      if (r.status() >= 400) failed.push(`${r.url()} ${r.status()}`);
    });
    try {
      await startTaskFromHome(page, '整理项目说明');
      await page.locator('.task-view').waitFor();
      await page.locator('.chat-row-assistant').first().waitFor({ timeout: 30_000 });
      await page.locator('.stream-caret').waitFor({ state: 'detached', timeout: 30_000 });
      // The two display faces come with the page: asking for them loads them from its own origin.
      const faces = await page.evaluate(async () => {
        const specs = ['italic 600 32px "Playfair Display"', 'italic 700 32px "Playfair Display"', '500 32px Fraunces', 'italic 500 32px Fraunces'];
        const loaded = await Promise.all(specs.map((s) => document.fonts.load(s, 'Tidewright')));
        return loaded.map((l) => l.length);
      });
      expect(faces).toEqual([1, 1, 1, 1]);
      expect([...asked].sort()).toEqual([kernel.baseUrl, server.url].sort());
      expect(failed).toEqual([]);
    } finally {
      await page.close();
    }
  }, 120_000);
});

describe('the task page at natural pace', () => {
  it('shows the caret while the answer streams in and follows it to the end', async () => {
    await kernel.stop();
    kernel = await startPageKernel(server.url, false);
    token = await pairAndAllowDemo(kernel);
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    try {
      await startTaskFromHome(page, '整理项目说明');

      // While pieces arrive the caret stands after the growing text: the page
      // notes the first piece that lengthens the answer with the caret still there.
      const body = page.locator('.chat-row-assistant .assistant-body').last();
      await body.locator('.stream-caret').waitFor({ timeout: 30_000 });
      await body.evaluate((el) => {
        const early = el.textContent!.length;
        const seen = window as unknown as { grewWithCaret?: boolean };
        seen.grewWithCaret = false;
        const observer = new MutationObserver(() => {
          if (el.textContent!.length <= early || !el.querySelector('.stream-caret')) return;
          seen.grewWithCaret = true;
          observer.disconnect();
        });
        observer.observe(el, { subtree: true, childList: true, characterData: true });
      });
      await page.waitForFunction(() => (window as unknown as { grewWithCaret?: boolean }).grewWithCaret === true, null, {
        timeout: 30_000,
      });
      await screenshot(page, 'taskpage-streaming');

      await body.locator('.stream-caret').waitFor({ state: 'detached', timeout: 30_000 });
      expect(
        await page.locator('.chat-scroll').evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight),
      ).toBeLessThan(48);
    } catch (err) {
      await screenshot(page, 'taskpage-natural-failed');
      throw err;
    } finally {
      await page.close();
    }
  }, 120_000);
});

async function playTurn(page: Page) {
  const errors: string[] = [];
  page.on('pageerror', (err) => errors.push(String(err)));

  // A task started on the home page opens the task page.
  await startTaskFromHome(page, '整理项目说明');
  await page.locator('.task-view').waitFor();
  await page.locator('.stream-caret').waitFor({ state: 'detached', timeout: 30_000 });

  // A follow-up instruction from the task page's own input.
  const input = page.locator('.ctx-input');
  await input.fill('run the tests `npm test`');
  await input.press('Enter');
  expect(await input.inputValue()).toBe('');

  await page.locator('.chat-row-user .user-instr-text', { hasText: 'run the tests' }).waitFor();
  await page.locator('.plan-card').nth(1).waitFor();
  await page.locator('.tool-line').nth(2).waitFor();

  // The risky command waits for consent inline.
  const approval = page.locator('.approval-inline');
  await approval.waitFor({ timeout: 20_000 });
  expect(await page.locator('.task-attached').textContent()).toMatch(/^paused/);
  await screenshot(page, 'taskpage-approval');
  await approval.getByRole('button', { name: '批准', exact: true }).click();
  await approval.waitFor({ state: 'detached' });

  // The answer streams in and finishes; every plan step is then ticked.
  await page.locator('.chat-row-assistant').nth(1).waitFor({ timeout: 20_000 });
  await page.locator('.stream-caret').waitFor({ state: 'detached', timeout: 30_000 });
  await page.locator('.plan-card.plan-done').last().waitFor();
  expect((await page.locator('.assistant-body').last().textContent())!.length).toBeGreaterThan(20);
  expect(await page.locator('.tool-line-ok').count()).toBeGreaterThanOrEqual(2);
  expect(await page.locator('.task-attached').textContent()).toMatch(/^detached/);
  await screenshot(page, 'taskpage-done');

  // The view followed the turn to its end.
  expect(
    await page.locator('.chat-scroll').evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight),
  ).toBeLessThan(48);

  // Done steps show their tick, not only their struck text, once the ticks have drawn.
  const planCard = page.locator('.plan-card.plan-done').last();
  await planCard.scrollIntoViewIfNeeded();
  await settle(page);
  const ticks = await planCard
    .locator('.plan-step.done .plan-check-tick')
    .evaluateAll((els) => els.map((el) => parseFloat(getComputedStyle(el).strokeDashoffset)));
  expect(ticks.length).toBe(4);
  expect(ticks.every((offset) => offset === 0)).toBe(true);
  await screenshot(page, 'taskpage-plan-done');

  // A tool line opens on a click.
  const head = page.locator('.tool-line-head').first();
  await head.click();
  expect(await head.getAttribute('aria-expanded')).toBe('true');
  await screenshot(page, 'taskpage-tool-open');

  // The finished answer, in both themes.
  await page.locator('.chat-scroll').evaluate((el) => el.scrollTo({ top: el.scrollHeight, behavior: 'instant' as ScrollBehavior }));
  await settledScreenshot(page, 'taskpage-answer');
  await page.getByRole('button', { name: '切换深色/浅色' }).click();
  await page.waitForFunction(
    () => document.documentElement.dataset.theme === 'dark' && !document.documentElement.classList.contains('theme-transition'),
  );
  await settledScreenshot(page, 'taskpage-answer-dark');

  expect(errors).toEqual([]);
}
