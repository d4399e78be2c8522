// A conversation driven as a user drives it, against the stand-in kernel with
// natural pacing: follow-ups typed while an answer streams, a token the kernel
// forgets, an event stream that drops with a follow-up pending. After each,
// the page shows the kernel's own history: each prompt once, each answer once
// under its prompt, no caret left (Chromium, a relay in front of the kernel).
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
import {
  expectKernelHistory as expectHistoryShown,
  storedTranscript,
  turnsEnded as turnsEndedIn,
} from './support/transcript';
import { waitFor } from './support/wait';

const CODE = '604117';

describe('a conversation that loses and doubles nothing', () => {
  let server: StaticServer;
  let browser: Browser;
  let kernel: RunningKernel;
  let relay: Relay;
  let page: Page;
  let errors: string[];
  let token: string;
  let sessionId = '';

  beforeAll(async () => {
    server = await serveDist();
    browser = await launchChromium();
    kernel = await startKernelWhenFree({
      port: await freePort(),
      code: CODE,
      fast: false,
      allowedOrigins: [server.url],
      env: { TIDEWRIGHT_DEMO_TEST_SWITCHES: '1' },
    });
    // The page speaks to the fixed gateway port; the relay there forwards to the kernel.
    relay = await startRelay(DEFAULT_GATEWAY_PORT, kernel.port);
    token = await pairToken(kernel);
    await chooseDemoMode(kernel, token);
    ({ page, errors } = await newPage(browser, { reducedMotion: 'reduce' }));
    // Inside the shell the page pairs with the shell's code, and again when its token is refused.
    await standInShellBridge(page, CODE);
    await page.goto(server.url + '/');
    await page.waitForSelector('.home-foot .conn-open');
  }, 200_000);

  // A test that fails while answers are held must not leave the next one waiting on them.
  afterEach(async () => {
    await holdAnswers(kernel, token, false);
  });

  afterAll(async () => {
    await browser?.close();
    await relay?.close();
    await kernel?.stop();
    await server?.close();
  });

  const input = () => page.locator('.ctx-input');
  const caret = () => page.locator('.stream-caret');

  const session = () => ({ kernel, token: token, sessionId });
  const turnsEnded = () => turnsEndedIn(session());
  const stored = () => storedTranscript(session());
  const expectKernelHistory = (turns: number) => expectHistoryShown(page, session(), turns);

  async function sendOnTaskPage(text: string) {
    await input().fill(text);
    await input().press('Enter');
    await page.locator('.chat-row-user .user-instr-text', { hasText: text }).waitFor();
  }

  it('shows a follow-up sent while an answer streams as queued, then each answer under its own prompt', async () => {
    await page.locator('.home-input').fill('first question');
    await page.locator('.home-input').press('Enter');
    await page.locator('.task-view').waitFor();
    sessionId = (await rpcCall<{ sessions: Array<{ session_id: string }> }>(kernel, token, 'session/list')).sessions[0]
      .session_id;
    await expectKernelHistory(1);

    await holdAnswers(kernel, token, true);
    await sendOnTaskPage('second question');
    await caret().waitFor({ timeout: 30_000 });
    await sendOnTaskPage('third question');
    // The follow-up waits at the end, marked, while the running answer goes on
    // above it (read at one instant: the answer streams on meanwhile).
    const snapshot = await page.waitForFunction(() => {
      const rows = [...document.querySelectorAll('.chat-row-user, .chat-row-assistant')].slice(-3);
      const pending = document.querySelector('.user-instr.is-pending');
      if (rows.length < 3 || !pending) return false;
      return {
        rows: rows.map((row) =>
          row.classList.contains('chat-row-user')
            ? `user:${row.querySelector('.user-instr-text')?.textContent ?? ''}`
            : `answer${row.querySelector('.stream-caret') ? '…' : ''}`,
        ),
        pending: pending.textContent ?? '',
        carets: document.querySelectorAll('.stream-caret').length,
      };
    });
    const seen = (await snapshot.jsonValue()) as { rows: string[]; pending: string; carets: number };
    expect(seen.rows).toEqual(['user:second question', 'answer…', 'user:third question']);
    expect(seen.pending).toContain('third question');
    expect(seen.pending).toContain('排队中');
    expect(seen.carets).toBe(1);

    await holdAnswers(kernel, token, false);
    await expectKernelHistory(3);
    await settledScreenshot(page, 'task-follow-ups-answered');
  }, 200_000);

  it('sends a prompt again once the page has paired anew after the kernel forgot its token', async () => {
    const res = await fetch(kernel.baseUrl + '/test/revoke-tokens', {
      method: 'POST',
      headers: { Authorization: `Bearer ${token}` },
    });
    expect(res.status).toBe(200);
    token = await pairToken(kernel);
    await sendOnTaskPage('fourth question');
    await expectKernelHistory(4);
    expect((await stored()).filter((m) => m === 'user:fourth question')).toHaveLength(1);
    expect(errors).toEqual([]);
  }, 200_000);

  it('shows each answer once after the stream dropped mid-answer with a follow-up pending', async () => {
    const streamsBefore = relay.streams();
    await holdAnswers(kernel, token, true);
    await sendOnTaskPage('fifth question');
    await caret().waitFor({ timeout: 30_000 });
    // The network goes away mid-answer; a follow-up is typed meanwhile (calls
    // still get through), and the stream comes back once both turns have ended.
    relay.hold(true);
    relay.cut();
    await sendOnTaskPage('sixth question');
    // The page shows the answer cut short, with its caret, and the follow-up queued.
    await page.locator('.user-instr.is-pending', { hasText: 'sixth question' }).waitFor();
    await settledScreenshot(page, 'task-follow-up-queued');
    await holdAnswers(kernel, token, false);
    await waitFor('both turns to end in the kernel', async () => (await turnsEnded()) === 6, 90_000);
    relay.hold(false);
    await waitFor('the stream to open again', () => relay.streams() > streamsBefore, 40_000);
    await expectKernelHistory(6);
    await settledScreenshot(page, 'task-follow-up-after-drop');
    expect(errors).toEqual([]);
  }, 200_000);
});
