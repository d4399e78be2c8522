// The page comes up before the gateway listens, as it does in the desktop:
// the store keeps retrying, pairs with the shell's code once the gateway
// answers, and loads health, configuration and sessions without a reload.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { launchChromium, newPage, screenshot, standInShellBridge } from './support/browser';
import { DEFAULT_GATEWAY_PORT, startKernelWhenFree, type RunningKernel } from './support/kernel';
import { serveDist, type StaticServer } from './support/static-server';
import { waitFor } from './support/wait';

const CODE = '482913';

let server: StaticServer;
let browser: Browser;
let kernel: RunningKernel | undefined;

beforeAll(async () => {
  server = await serveDist();
  browser = await launchChromium();
});

afterAll(async () => {
  await kernel?.stop();
  await browser?.close();
  await server?.close();
});

describe('start-up before the gateway listens', () => {
  it('pairs through the shell code and loads the kernel data once the gateway starts after three refused pairings', async () => {
    const { page, errors } = await newPage(browser);
    await standInShellBridge(page, CODE);
    // The page is still waiting for the gateway once it has tried to pair, met
    // the closed port and tried again after each of two back-off delays.
    let refusedPairings = 0;
    page.on('requestfailed', (r) => {
      const url = new URL(r.url());
      if (url.port === String(DEFAULT_GATEWAY_PORT) && url.pathname === '/pair') refusedPairings += 1;
    });
    await page.goto(server.url + '/');
    await waitFor('three refused pairings', () => refusedPairings >= 3, 30_000);
    // The page's own knocking can, rarely, leave a connection that holds the
    // port for a moment (the port lies in the system's ephemeral range): the
    // start waits that out rather than failing on "Address already in use".
    kernel = await startKernelWhenFree({ port: DEFAULT_GATEWAY_PORT, code: CODE, allowedOrigins: [server.url] });

    await page.waitForFunction(() => (localStorage.getItem('tidewright.token') ?? '') !== '', null, {
      timeout: 40_000,
    });
    const wanted = ['pair ok', 'rpc app/health ok', 'rpc config/get ok', 'rpc session/list ok'];
    await waitFor('the kernel data to load', () => wanted.every((line) => kernel!.log().includes(line)), 20_000).catch(() => undefined);
    for (const line of wanted) expect(kernel.log()).toContain(line);
    await screenshot(page, 'late-gateway');
    expect(errors).toEqual([]);
    await page.close();
  });
});
