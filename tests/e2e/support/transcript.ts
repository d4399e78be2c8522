// Comparing the page's transcript with the kernel's own history of a session:
// prompts as "user:<text>", answers as "answer to:<the prompt it names>" (the
// stand-in kernel's answers name their prompt in bold).
import { expect } from 'vitest';
import type { Page } from 'playwright-core';
import { rpcCall, type RunningKernel } from './kernel';
import { waitFor } from './wait';

interface History {
  messages: Array<{ role: string; content: string }>;
}
interface Trace {
  events: Array<{ kind: string }>;
}

/** A session as one client of the kernel sees it. */
export interface SessionView {
  kernel: RunningKernel;
  token: string;
  sessionId: string;
}

/** Turns of the session that have ended in the kernel, by an end or an error. */
export async function turnsEnded({ kernel, token, sessionId }: SessionView): Promise<number> {
  const { events } = await rpcCall<Trace>(kernel, token, 'trace/list', { session_id: sessionId, limit: 1000 });
  return events.filter((e) => e.kind === 'turn_end' || e.kind === 'error').length;
}

/** The page's transcript rows. */
export function shownTranscript(page: Page): Promise<string[]> {
  return page.locator('.chat-row-user, .chat-row-assistant').evaluateAll((rows) =>
    rows.map((row) =>
      row.classList.contains('chat-row-user')
        ? `user:${row.querySelector('.user-instr-text')?.textContent ?? ''}`
        : `answer to:${row.querySelector('.assistant-body strong')?.textContent ?? ''}`,
    ),
  );
}

/** The kernel's history of the session, in the same form. */
export async function storedTranscript({ kernel, token, sessionId }: SessionView): Promise<string[]> {
  const { messages } = await rpcCall<History>(kernel, token, 'session/history', { session_id: sessionId, limit: 1000 });
  return messages.map((m) =>
    m.role === 'user' ? `user:${m.content}` : `answer to:${/\*\*(.+?)\*\*/.exec(m.content)?.[1] ?? ''}`,
  );
}

/** Waits for `turns` finished turns in the kernel and a page at rest, then compares it with the history. */
export async function expectKernelHistory(page: Page, session: SessionView, turns: number): Promise<void> {
  await waitFor(`${turns} finished turns`, async () => (await turnsEnded(session)) >= turns, 90_000);
  expect(await turnsEnded(session)).toBe(turns);
  await page.locator('.stream-caret').first().waitFor({ state: 'detached', timeout: 40_000 });
  await page.locator('.user-instr.is-pending').first().waitFor({ state: 'detached', timeout: 40_000 });
  const history = await storedTranscript(session);
  expect(history).toHaveLength(2 * turns);
  await waitFor(
    'the page to show the history',
    async () => JSON.stringify(await shownTranscript(page)) === JSON.stringify(history),
    20_000,
  ).catch(() => undefined);
  expect(await shownTranscript(page)).toEqual(history);
  expect(await page.locator('.chat-row-error').count()).toBe(0);
}
