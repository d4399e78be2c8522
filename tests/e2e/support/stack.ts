// The built page, the stand-in kernel and Chromium together, with a token
// paired for the page: what a page test against the kernel starts from.
import type { Browser } from 'playwright-core';
import { launchChromium } from './browser';
import { serveDist, type StaticServer } from './static-server';
import { pairToken, startKernelWhenFree, type RunningKernel } from './kernel';

export interface PairedStack {
  server: StaticServer;
  kernel: RunningKernel;
  browser: Browser;
  token: string;
  /** Closes the browser, the kernel and the server (whichever started). */
  close(): Promise<void>;
}

export async function startPairedStack(): Promise<PairedStack> {
  const started: Partial<PairedStack> = {};
  const close = async () => {
    await started.browser?.close();
    await started.kernel?.stop();
    await started.server?.close();
  };
  try {
    started.server = await serveDist();
    started.kernel = await startKernelWhenFree({ allowedOrigins: [started.server.url] });
    started.token = await pairToken(started.kernel);
    started.browser = await launchChromium();
  } catch (err) {
    await close();
    throw err;
  }
  return { ...(started as Omit<PairedStack, 'close'>), close };
}
