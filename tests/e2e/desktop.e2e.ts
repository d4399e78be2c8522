// The real shell binary under Xvfb + openbox, starting the stand-in kernel
// itself: the window, the page from the asset table pairing with the code the
// shell gave the kernel, and the kernel's tree gone after every kind of exit.
import { afterEach, describe, expect, it } from 'vitest';
import {
  clickAt,
  closeWindow,
  environOf,
  frameExtents,
  isAlive,
  lookAt,
  processTree,
  resizeWindow,
  screenshotDisplay,
  screenshotWhenPainted,
  startDesktop,
  waitForSettledLook,
  windowGeometry,
  type Desktop,
} from './support/desktop';
import { DEFAULT_GATEWAY_PORT, chooseDemoMode, pairToken, portAnswers, rpcCall, type RunningKernel } from './support/kernel';
import { waitFor } from './support/wait';

describe('the desktop shell', () => {
  let desktop: Desktop | undefined;

  afterEach(async () => {
    await desktop?.stop();
    desktop = undefined;
  });

  async function kernelTree(d: Desktop): Promise<{ kernel: number; tree: number[]; code: string }> {
    const kernel = await d.shell.kernelPid();
    const env = environOf(kernel);
    return { kernel, tree: processTree(kernel), code: env.TIDEWRIGHT_PAIRING_CODE };
  }

  it(
    'opens a 1280x800 frameless window whose page pairs with the code the kernel was given, and ends on SIGTERM',
    async () => {
      desktop = await startDesktop();
      const { display, shell } = desktop;
      const win = await shell.window();
      const { kernel, tree, code } = await kernelTree(desktop);

      const env = environOf(kernel);
      expect(code).toMatch(/^\d{6}$/);
      expect(env.TIDEWRIGHT_GATEWAY).toBe('1');
      expect(env.TIDEWRIGHT_NO_STDIO).toBe('1');

      // The front end (served from the asset table under twapp://localhost)
      // asks the shell for the code and fetches POST /pair on 127.0.0.1.
      await waitFor('the page to pair', () => shell.log().includes(`pair ok code=${code}`), 60_000, 250);
      await waitFor('the page to load kernel data', () => /rpc session\/list ok/.test(shell.log()), 30_000, 250);
      expect(shell.log()).not.toMatch(/refused origin|pair failed/);

      const geometry = windowGeometry(display, win);
      expect([geometry.width, geometry.height]).toEqual([1280, 800]);
      expect(frameExtents(display, win)).toEqual([0, 0, 0, 0]);
      const shot = await screenshotWhenPainted(display, 'desktop-window', 100);
      console.log(`desktop screenshot: ${shot}`);

      resizeWindow(display, win, 500, 400);
      await waitFor('the resize to settle', () => windowGeometry(display, win).width !== 1280, 10_000);
      const small = windowGeometry(display, win);
      expect(small.width).toBeGreaterThanOrEqual(900);
      expect(small.height).toBeGreaterThanOrEqual(600);

      process.kill(shell.pid, 'SIGTERM');
      const exit = await shell.exited;
      expect(exit).toEqual({ code: 0, signal: null });
      expect(tree).toContain(kernel);
      expect(tree.filter(isAlive)).toEqual([]);
      expect(shell.stderr()).not.toContain('[tidewright]');
    },
    150_000,
  );

  it(
    'sends a first task typed into the home page and shows the task page (screenshot)',
    async () => {
      desktop = await startDesktop();
      const { display, shell } = desktop;
      const win = await shell.window();
      const { code } = await kernelTree(desktop);
      // Demo mode chosen before the page reads the configuration, so that the
      // model gate lets the task through (the kernel starts long before WebKit).
      await waitFor('the gateway', () => portAnswers(DEFAULT_GATEWAY_PORT), 30_000, 50);
      const gateway = { baseUrl: `http://127.0.0.1:${DEFAULT_GATEWAY_PORT}`, code } as RunningKernel;
      const token = await pairToken(gateway);
      await chooseDemoMode(gateway, token);
      await waitFor('the page to load its configuration', () => shell.log().includes('rpc config/get ok'), 60_000, 250);
      const log = shell.log();
      expect(log.indexOf('rpc config/set ok')).toBeLessThan(log.indexOf('rpc config/get ok'));

      // The home status line names the demo model once the page has applied
      // the configuration, and only then does the model gate let a task through.
      const geo = windowGeometry(display, win);
      const demoNote = { x: geo.x + 1212, y: geo.y + 735, width: 40, height: 16 };
      await waitFor('the home page to show the demo model', () => lookAt(display, demoNote).colours > 60, 60_000, 250);

      // Into the composer (its place in a 1280x800 window), a short prompt and
      // Enter; the page takes the keys after the click that focuses it.
      const xdo = (...args: string[]) => display.run('xdotool', args);
      clickAt(display, geo, 650, 328);
      xdo('type', '--delay', '40', 'hello');
      xdo('key', 'Return');
      await waitFor('the prompt to reach the kernel', () => shell.log().includes('rpc session/prompt ok'), 30_000, 250);
      const { sessions } = await rpcCall<{ sessions: { session_id: string }[] }>(gateway, token, 'session/list');
      await waitFor(
        'the turn to end',
        async () => {
          const { events } = await rpcCall<{ events: { kind: string }[] }>(gateway, token, 'trace/list', { session_id: sessions[0].session_id });
          return events.some((e) => e.kind === 'turn_end');
        },
        30_000,
        250,
      );
      // The sideways layout itself is measured by the WebKit test.
      await waitForSettledLook(display, 'the task page to settle', { ...geo });
      console.log(`task page screenshot: ${screenshotDisplay(display, 'desktop-task-page')}`);
    },
    150_000,
  );

  it(
    'closing the window kills the kernel tree and exits with code 0',
    async () => {
      desktop = await startDesktop();
      const { display, shell } = desktop;
      const win = await shell.window();
      const { kernel, tree } = await kernelTree(desktop);
      expect(isAlive(kernel)).toBe(true);

      closeWindow(display, win);
      const exit = await shell.exited;
      expect(exit).toEqual({ code: 0, signal: null });
      expect(tree.filter(isAlive)).toEqual([]);
    },
    150_000,
  );

  // Ctrl+C in a terminal, or the terminal closing, must not orphan the kernel on its port.
  it.each(['SIGINT', 'SIGHUP'] as const)(
    '%s ends the shell through its exit sequence: code 0 and no process of the kernel left',
    async (signal) => {
      desktop = await startDesktop();
      const { shell } = desktop;
      await shell.window();
      const { kernel, tree } = await kernelTree(desktop);
      expect(isAlive(kernel)).toBe(true);

      process.kill(shell.pid, signal);
      expect(await shell.exited).toEqual({ code: 0, signal: null });
      expect(tree.filter(isAlive)).toEqual([]);
    },
    150_000,
  );

  it(
    'with an empty TIDEWRIGHT_PYTHON reports the failed start and still opens the window',
    async () => {
      desktop = await startDesktop({ env: { TIDEWRIGHT_PYTHON: '' } });
      const { display, shell } = desktop;
      const win = await shell.window();
      await waitFor('the spawn failure line', () => shell.stderr().includes('\n'), 30_000);
      expect(shell.stderr()).toBe('[tidewright] failed to spawn kernel: No such file or directory\n');
      expect(processTree(shell.pid).some((p) => environOf(p).TIDEWRIGHT_PAIRING_CODE !== undefined)).toBe(false);
      expect(windowGeometry(display, win).width).toBe(1280);

      process.kill(shell.pid, 'SIGTERM');
      expect(await shell.exited).toEqual({ code: 0, signal: null });
    },
    150_000,
  );
});
