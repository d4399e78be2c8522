// Two clients write to one session against the stand-in kernel: the page, and
// a second client that pairs through the gateway with its own token. The
// page's follow-up is queued behind the other client's prompt. The live
// transcript and the one read back after a reload both equal the kernel's
// history: every prompt once, each answer under its own prompt, no caret left
// (Chromium).
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchChromium, newPage, settledScreenshot } from './support/browser';
import {
  chooseDemoMode,
  holdAnswers,
  pairToken,
  rpcCall,
  startKernelWhenFree,
  type RunningKernel,
} from './support/kernel';
import { serveDist, type StaticServer } from './support/static-server';
import { expectKernelHistory as expectHistoryShown } from './support/transcript';

const FIRST = 'first question from the page';
const THEIRS = 'a question from the second client';
const FOLLOW_UP = 'a follow-up from the page';

describe('a session that a second client writes to as well', () => {
  let server: StaticServer;
  let browser: Browser;
  let kernel: RunningKernel;
  let page: Page;
  let errors: string[];
  let pageToken: string;
  let otherToken: string;
  let sessionId = '';

  beforeAll(async () => {
    server = await serveDist();
    browser = await launchChromium();
    kernel = await startKernelWhenFree({
      fast: false,
      allowedOrigins: [server.url],
      env: { TIDEWRIGHT_DEMO_TEST_SWITCHES: '1' },
    });
    pageToken = await pairToken(kernel);
    // The second client pairs on its own: the kernel hands it a token of its own.
    otherToken = await pairToken(kernel);
    expect(otherToken).not.toBe(pageToken);
    await chooseDemoMode(kernel, pageToken);
    ({ page, errors } = await newPage(browser, { reducedMotion: 'reduce', token: pageToken }));
    await page.goto(server.url + '/');
    await page.waitForSelector('.home-foot .conn-open');
  }, 200_000);

  // A test that fails while answers are held must not leave the next one waiting on them.
  afterEach(async () => {
    await holdAnswers(kernel, pageToken, false);
  });

  afterAll(async () => {
    await browser?.close();
    await kernel?.stop();
    await server?.close();
  });

  const session = () => ({ kernel, token: pageToken, sessionId });
  const expectKernelHistory = (turns: number) => expectHistoryShown(page, session(), turns);

  it("shows the other client's turn between the page's turn and its follow-up, live and after a reload", async () => {
    // The page's first answer is held mid-stream while the others queue behind it.
    await holdAnswers(kernel, pageToken, true);
    await page.locator('.home-input').fill(FIRST);
    await page.locator('.home-input').press('Enter');
    await page.locator('.task-view').waitFor();
    await page.locator('.stream-caret').waitFor({ timeout: 30_000 });
    sessionId = (await rpcCall<{ sessions: Array<{ session_id: string }> }>(kernel, pageToken, 'session/list')).sessions[0]
      .session_id;

    // The second client writes to the same session; the kernel queues it.
    const theirs = await rpcCall<{ accepted: boolean; turn_id: string }>(kernel, otherToken, 'session/prompt', {
      session_id: sessionId,
      text: THEIRS,
    });
    expect(theirs.accepted).toBe(true);
    // The page's follow-up is queued behind it.
    await page.locator('.ctx-input').fill(FOLLOW_UP);
    await page.locator('.ctx-input').press('Enter');
    await page.locator('.user-instr.is-pending', { hasText: FOLLOW_UP }).waitFor();
    await settledScreenshot(page, 'two-writers-follow-up-queued');

    await holdAnswers(kernel, pageToken, false);
    // While the other client's turn runs, it shows as theirs, and the follow-up still waits below it.
    const during = await page.waitForFunction(
      ([theirsText]) => {
        const other = document.querySelector('.user-instr.is-other');
        if (!other || !document.querySelector('.stream-caret')) return false;
        const rows = [...document.querySelectorAll('.chat-row-user .user-instr-text')].map((el) => el.textContent ?? '');
        const pending = [...document.querySelectorAll('.user-instr.is-pending .user-instr-text')].map(
          (el) => el.textContent ?? '',
        );
        return { other: other.querySelector('.user-instr-text')?.textContent === theirsText, rows, pending };
      },
      [THEIRS],
      { timeout: 60_000 },
    );
    const seen = (await during.jsonValue()) as { other: boolean; rows: string[]; pending: string[] };
    expect(seen.other).toBe(true);
    expect(seen.rows).toEqual([FIRST, THEIRS, FOLLOW_UP]);
    expect(seen.pending).toEqual([FOLLOW_UP]);

    await expectKernelHistory(3);
    expect(await page.locator('.user-instr.is-other').count()).toBe(1);
    await settledScreenshot(page, 'two-writers-answered');
    await page.locator('.user-instr.is-other').evaluate((el) => el.scrollIntoView({ block: 'center', behavior: 'instant' as ScrollBehavior }));
    await settledScreenshot(page, 'two-writers-their-prompt');

    // Read back after a reload: the same transcript.
    await page.reload();
    await page.waitForSelector('.home-foot .conn-open');
    await page.getByRole('button', { name: '展开侧栏' }).click();
    await page.locator('.session-list .session-item').first().click();
    await page.locator('.task-view').waitFor();
    await expectKernelHistory(3);
    await settledScreenshot(page, 'two-writers-read-back');
    expect(errors).toEqual([]);
  }, 240_000);
});
