// Debian's Chromium driven by playwright-core, headless, with a fresh profile.
import { chromium, type Browser, type Page } from 'playwright-core';
import { screenshotPath } from './artifacts';

export const CHROMIUM_PATH = '/usr/bin/chromium';

// playwright refuses --user-data-dir in launch(); it gives every launch a
// fresh temporary profile of its own and removes it on close.
export async function launchChromium(): Promise<Browser> {
  return chromium.launch({
    executablePath: CHROMIUM_PATH,
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
    ],
  });
}

export interface PageOptions {
  width?: number;
  height?: number;
  reducedMotion?: 'reduce' | 'no-preference';
  /** A gateway token put into local storage before the page's own scripts run (unless one is there). */
  token?: string;
}

/** A page whose uncaught errors collect in `errors`. */
export interface WatchedPage {
  page: Page;
  errors: string[];
}

/** A new page (1280x800 unless given) that records its uncaught errors. */
export async function newPage(browser: Browser, opts: PageOptions = {}): Promise<WatchedPage> {
  const page = await browser.newPage({
    viewport: { width: opts.width ?? 1280, height: opts.height ?? 800 },
    ...(opts.reducedMotion ? { reducedMotion: opts.reducedMotion } : {}),
  });
  const errors: string[] = [];
  page.on('pageerror', (err) => errors.push(String(err)));
  if (opts.token !== undefined) {
    await page.addInitScript((t) => {
      if (!localStorage.getItem('tidewright.token')) localStorage.setItem('tidewright.token', t);
    }, opts.token);
  }
  return { page, errors };
}

/**
 * Stands in for the desktop shell's bridge on a page loaded in Chromium: it
 * answers pairing_info with `code` and refuses every other command.
 */
export async function standInShellBridge(page: Page, code: string): Promise<void> {
  await page.addInitScript((shellCode) => {
    (window as unknown as Record<string, unknown>).__TIDEWRIGHT_IPC__ = {
      invoke: (cmd: string) =>
        cmd === 'pairing_info' ? Promise.resolve(shellCode) : Promise.reject(new Error(`${cmd} not available`)),
      transformCallback: () => 0,
      unregisterCallback: () => undefined,
    };
  }, code);
}

/** Waits until no finite animation (entrances, pop-ins, transitions) is running. */
export async function settle(page: Page, timeoutMs = 15_000): Promise<void> {
  await page.waitForFunction(
    () =>
      document
        .getAnimations()
        .every((a) => a.playState !== 'running' || a.effect?.getComputedTiming().endTime === Infinity),
    null,
    { timeout: timeoutMs },
  );
}

/** Saves a full-page PNG to test-artifacts/<name>.png and answers its path. */
export async function screenshot(page: Page, name: string): Promise<string> {
  const path = screenshotPath(name);
  await page.screenshot({ path, fullPage: true });
  return path;
}

/** A screenshot of the resting page, once its animations have ended. */
export async function settledScreenshot(page: Page, name: string): Promise<string> {
  await settle(page);
  return screenshot(page, name);
}
