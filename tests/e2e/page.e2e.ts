// The built front end served over HTTP mounts into #root in Chromium, and a
// page of an allowed origin reaches the stand-in kernel across origins.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { launchChromium, newPage, screenshot } from './support/browser';
import { freePort, startKernel, type RunningKernel } from './support/kernel';
import { serveDist, type StaticServer } from './support/static-server';

let server: StaticServer;
let browser: Browser;

beforeAll(async () => {
  server = await serveDist();
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

describe('the built page', () => {
  it.each(['/', '/some/client/route'])('mounts into #root with the title "Tidewright" at %s', async (path) => {
    const { page, errors } = await newPage(browser);
    await page.goto(server.url + path);
    await page.waitForFunction(() => (document.getElementById('root')?.childElementCount ?? 0) > 0, null, {
      timeout: 15_000,
    });
    expect(await page.title()).toBe('Tidewright');
    expect(errors).toEqual([]);
    if (path === '/') await screenshot(page, 'page');
    await page.close();
  });
});

describe('the stand-in kernel from the page', () => {
  let kernel: RunningKernel;

  beforeAll(async () => {
    kernel = await startKernel({ port: await freePort(), allowedOrigins: [server.url] });
  });

  afterAll(async () => {
    await kernel?.stop();
  });

  it('pairs, calls a method and receives a turn across origins', async () => {
    const page = await browser.newPage();
    await page.goto(server.url + '/');
    const outcome = await page.evaluate(
      async ({ base, code }) => {
        const pair = await fetch(`${base}/pair`, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({ code }),
        });
        const { token } = (await pair.json()) as { token: string };
        const rpc = async (method: string, params: object) => {
          const res = await fetch(`${base}/rpc`, {
            method: 'POST',
            headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
            body: JSON.stringify({ jsonrpc: '2.0', id: 1, method, params }),
          });
          return ((await res.json()) as { result: Record<string, unknown> }).result;
        };
        const events = await fetch(`${base}/events`, { headers: { Authorization: `Bearer ${token}` } });
        const reader = events.body!.getReader();
        const { session_id } = (await rpc('session/new', { title: 'e2e' })) as { session_id: string };
        await rpc('session/prompt', { session_id, text: '总结一下' });
        let text = '';
        const decoder = new TextDecoder();
        while (!text.includes('"turn_end"')) {
          const { value, done } = await reader.read();
          if (done) break;
          text += decoder.decode(value, { stream: true });
        }
        await reader.cancel();
        return { status: pair.status, sawTurnEnd: text.includes('"turn_end"'), unauthorized: (await fetch(`${base}/rpc`, { method: 'POST', body: '{}' })).status };
      },
      { base: kernel.baseUrl, code: kernel.code },
    );
    expect(outcome).toEqual({ status: 200, sawTurnEnd: true, unauthorized: 401 });
    expect(kernel.log()).toContain(`pair ok code=${kernel.code}`);
    await page.close();
  });

  it('is unreachable from a page whose origin is not allowed', async () => {
    const other = await serveDist();
    try {
      const page = await browser.newPage();
      await page.goto(other.url + '/');
      const failed = await page.evaluate(async (base) => {
        try {
          await fetch(`${base}/pair`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{"code":"000000"}' });
          return false;
        } catch {
          return true;
        }
      }, kernel.baseUrl);
      expect(failed).toBe(true);
      await page.close();
    } finally {
      await other.close();
    }
  });
});
