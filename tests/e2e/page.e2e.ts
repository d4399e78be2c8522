// The built front end served over HTTP mounts into #root in Chromium.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { launchChromium, screenshot } from './support/browser';
import { serveDist, type StaticServer } from './support/static-server';

describe('the built page', () => {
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

  it.each(['/', '/some/client/route'])('mounts into #root with the title "Tidewright" at %s', async (path) => {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    const errors: string[] = [];
    page.on('pageerror', (err) => errors.push(String(err)));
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
