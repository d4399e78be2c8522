// The built page, the stand-in kernel and Chromium together, with a token
// paired for the page: what a page test against the kernel starts from.
import type { Browser, Page } from 'playwright-core';
import { launchChromium, newPage } from './browser';
import { serveDist, type StaticServer } from './static-server';
import { pairToken, startKernelWhenFree, type KernelOptions, type RunningKernel } from './kernel';

export interface PairedStack {
  server: StaticServer;
  kernel: RunningKernel;
  browser: Browser;
  token: string;
  /** Closes the browser, the kernel and the server (whichever started). */
  close(): Promise<void>;
}

/** `kernel` adds to the kernel's options; the page's origin is always allowed. */
export async function startPairedStack(kernel: Omit<KernelOptions, 'allowedOrigins'> = {}): Promise<PairedStack> {
  const started: Partial<PairedStack> = {};
  const close = async () => {
    await started.browser?.close();
    await started.kernel?.stop();
    await started.server?.close();
  };
  try {
    started.server = await serveDist();
    started.kernel = await startKernelWhenFree({ ...kernel, allowedOrigins: [started.server.url] });
    started.token = await pairToken(started.kernel);
    started.browser = await launchChromium();
  } catch (err) {
    await close();
    throw err;
  }
  return { ...(started as Omit<PairedStack, 'close'>), close };
}

export interface OpenedPage {
  page: Page;
  errors: string[];
}

/** A page of the stack that starts paired, once the connection is open (motion reduced). */
export async function openPaired(stack: PairedStack, width = 1280, height = 800): Promise<OpenedPage> {
  const opened = await newPage(stack.browser, { width, height, reducedMotion: 'reduce', token: stack.token });
  await opened.page.goto(stack.server.url + '/');
  await opened.page.waitForSelector('.statusbar .conn-chip.conn-open');
  return opened;
}

/** A paired page on the settings tab `tab`, reached through the status bar's gear and the navigation. */
export async function openSettingsTab(stack: PairedStack, tab: string, width = 1280, height = 800): Promise<OpenedPage> {
  const opened = await openPaired(stack, width, height);
  await opened.page.getByRole('button', { name: '打开设置' }).click();
  await opened.page.locator('.settings-nav').getByRole('button', { name: tab, exact: true }).click();
  await opened.page.waitForFunction((t) => document.querySelector('.settings-page-title')?.textContent === t, tab);
  return opened;
}
