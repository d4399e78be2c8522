// The road from the gateway to the page outlives a token the kernel stops
// taking, an event stream that drops in the middle of a turn, and a page
// loaded in the middle of a turn (Chromium against the stand-in kernel).
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchChromium, newPage, settledScreenshot, standInShellBridge } from './support/browser';
import {
  DEFAULT_GATEWAY_PORT,
  chooseDemoMode,
  freePort,
  holdAnswers,
  pairToken,
  rpcCall,
  startKernelWhenFree,
  type RunningKernel,
} from './support/kernel';
import { startRelay, type Relay } from './support/relay';
import { serveDist, type StaticServer } from './support/static-server';
import { waitFor } from './support/wait';

const CODE = '571204';

let server: StaticServer;
let browser: Browser;
let page: Page | undefined;
let errors: string[] = [];

beforeAll(async () => {
  server = await serveDist();
  browser = await launchChromium();
});
afterEach(async () => {
  await page?.close();
  page = undefined;
});
afterAll(async () => {
  await browser?.close();
  await server?.close();
});

interface Trace {
  events: Array<{ kind: string }>;
}
interface History {
  messages: Array<{ role: string; content: string }>;
}

const turnsEnded = async (kernel: RunningKernel, token: string, sessionId: string) =>
  (await rpcCall<Trace>(kernel, token, 'trace/list', { session_id: sessionId, limit: 200 })).events.filter(
    (e) => e.kind === 'turn_end',
  ).length;

const storedToken = (p: Page) => p.evaluate(() => localStorage.getItem('tidewright.token') ?? '');

describe('a token the kernel stops taking', () => {
  let kernel: RunningKernel | undefined;
  afterAll(async () => {
    await kernel?.stop();
  });

  it('is traded again with the shell code, and the next task is answered', async () => {
    kernel = await startKernelWhenFree({
      code: CODE,
      allowedOrigins: [server.url],
      env: { TIDEWRIGHT_DEMO_TOKEN_TTL_S: '4' },
    });
    await chooseDemoMode(kernel, await pairToken(kernel));
    ({ page, errors } = await newPage(browser, { reducedMotion: 'reduce' }));
    await standInShellBridge(page, CODE);
    await page.goto(server.url + '/');
    const p = page;
    const lines = () => kernel!.log().split('\n').filter(Boolean);
    await page.waitForSelector('.home-foot .conn-open');
    await waitFor('the start-up loads', () => kernel!.log().includes('rpc session/list ok'), 30_000);
    const settled = lines().length;
    const first = await storedToken(p);
    expect(first).not.toBe('');

    // The token lapses; a call meets a 401 and the page pairs again by itself.
    await waitFor('a refusal, then a new pairing', () => {
      const later = lines().slice(settled);
      const refused = later.findIndex((l) => l.includes('unauthorized'));
      return refused >= 0 && later.slice(refused).some((l) => l.includes(' pair ok '));
    }, 40_000);
    await waitFor('the new token in use', async () => {
      const now = await storedToken(p);
      return now !== first && now !== '' ? now : undefined;
    }, 10_000);
    await page.locator('.home-input').fill('整理项目说明');
    await page.locator('.home-input').press('Enter');
    await page.locator('.task-view').waitFor();
    await page.locator('.chat-row-assistant .assistant-body').waitFor({ timeout: 20_000 });
    await page.locator('.stream-caret').waitFor({ state: 'detached', timeout: 30_000 });
    expect(await page.locator('.chat-row-error').count()).toBe(0);
    expect(await page.locator('.assistant-body').textContent()).toContain('有问题随时告诉我');
    await settledScreenshot(page, 'token-renewed-answer');
    expect(errors).toEqual([]);
  }, 120_000);
});

describe('a kernel with natural pacing behind a network that drops', () => {
  let kernel: RunningKernel | undefined;
  let relay: Relay | undefined;
  let token: string;

  beforeAll(async () => {
    // The page speaks to the fixed gateway port; the relay there forwards to the kernel.
    kernel = await startKernelWhenFree({
      port: await freePort(),
      fast: false,
      allowedOrigins: [server.url],
      env: { TIDEWRIGHT_DEMO_TEST_SWITCHES: '1' },
    });
    relay = await startRelay(DEFAULT_GATEWAY_PORT, kernel.port);
    token = await pairToken(kernel);
    await chooseDemoMode(kernel, token);
  }, 200_000);
  // A test that fails while answers are held must not leave the next one waiting on them.
  afterEach(async () => {
    if (kernel) await holdAnswers(kernel, token, false);
  });
  afterAll(async () => {
    await relay?.close();
    await kernel?.stop();
  });

  it('shows an answer that ended while the stream was down once, and the task as finished', async () => {
    ({ page, errors } = await newPage(browser, { reducedMotion: 'reduce', token }));
    await page.goto(server.url + '/');
    await page.waitForSelector('.home-foot .conn-open');
    await holdAnswers(kernel!, token, true);
    await page.locator('.home-input').fill('整理项目说明');
    await page.locator('.home-input').press('Enter');
    await page.locator('.task-view').waitFor();
    const body = page.locator('.chat-row-assistant .assistant-body');
    await body.locator('.stream-caret').waitFor({ timeout: 30_000 });

    // The network goes away in the middle of the answer and comes back after the turn ended.
    relay!.hold(true);
    relay!.cut();
    await holdAnswers(kernel!, token, false);
    const { sessions } = await rpcCall<{ sessions: Array<{ session_id: string }> }>(kernel!, token, 'session/list');
    const sessionId = sessions[0].session_id;
    await waitFor('the turn to end in the kernel', async () => (await turnsEnded(kernel!, token, sessionId)) === 1, 60_000);
    expect(await page.locator('.task-attached').textContent()).toMatch(/^attached/);
    expect(await body.locator('.stream-caret').count()).toBe(1);
    relay!.hold(false);

    await body.locator('.stream-caret').waitFor({ state: 'detached', timeout: 40_000 });
    await page.waitForFunction(() => document.querySelector('.task-attached')?.textContent?.startsWith('detached'));
    expect(await page.locator('.chat-row-assistant').count()).toBe(1);
    expect(await body.textContent()).toContain('有问题随时告诉我');
    expect(await page.locator('.chat-row-user').count()).toBe(1);
    await settledScreenshot(page, 'stream-dropped-turn-caught-up');
    expect(errors).toEqual([]);
  }, 150_000);

  it('shows the earlier prompts and answers of a session whose live turn came first, each once', async () => {
    const { session_id: sessionId } = await rpcCall<{ session_id: string }>(kernel!, token, 'session/new', {
      title: 'loaded mid-turn',
    });
    await rpcCall(kernel!, token, 'session/prompt', { session_id: sessionId, text: 'first question' });
    await waitFor('the first turn', async () => (await turnsEnded(kernel!, token, sessionId)) === 1, 60_000);

    // A fresh page; another client starts the next turn, whose live events reach
    // the page before the session is opened and its history read.
    ({ page, errors } = await newPage(browser, { reducedMotion: 'reduce', token }));
    await page.goto(server.url + '/');
    await page.waitForSelector('.home-foot .conn-open');
    // Held mid-answer, the turn is surely still running when the session is opened.
    await holdAnswers(kernel!, token, true);
    await rpcCall(kernel!, token, 'session/prompt', { session_id: sessionId, text: 'second question' });
    await waitFor('live events of the turn', async () => {
      const trace = await rpcCall<Trace>(kernel!, token, 'trace/list', { session_id: sessionId, limit: 200 });
      return trace.events.filter((e) => e.kind === 'tool_call_end').length >= 3;
    }, 30_000);
    expect(await turnsEnded(kernel!, token, sessionId)).toBe(1);
    await page.getByRole('button', { name: '展开侧栏' }).click();
    await page.locator('.session-list .session-item', { hasText: 'loaded mid-turn' }).click();
    await page.locator('.task-view').waitFor();
    await holdAnswers(kernel!, token, false);

    await waitFor('the second turn', async () => (await turnsEnded(kernel!, token, sessionId)) === 2, 60_000);
    await page.locator('.stream-caret').waitFor({ state: 'detached', timeout: 20_000 });
    const history = await rpcCall<History>(kernel!, token, 'session/history', { session_id: sessionId, limit: 200 });
    expect(history.messages.map((m) => m.role)).toEqual(['user', 'assistant', 'user', 'assistant']);
    expect(await page.locator('.chat-row-user .user-instr-text').allTextContents()).toEqual([
      'first question',
      'second question',
    ]);
    expect(await page.locator('.chat-row-assistant').count()).toBe(2);
    expect(await page.locator('.tool-line').count()).toBeGreaterThan(0);
    await settledScreenshot(page, 'page-loaded-mid-turn');
    await page.locator('.chat-scroll').evaluate((el) => el.scrollTo({ top: 0, behavior: 'instant' as ScrollBehavior }));
    await settledScreenshot(page, 'page-loaded-mid-turn-top');
    expect(errors).toEqual([]);
  }, 150_000);
});
