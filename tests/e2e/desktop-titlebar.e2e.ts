// The title bar in the real shell under Xvfb + openbox: its window buttons
// minimise, maximise, restore and close the frameless window, and a press on
// its drag region moves the window (a double press maximises).
import { afterEach, describe, expect, it } from 'vitest';
import {
  clickAt as clickIn,
  closeFromTitleBar,
  screenshotDisplay,
  startDesktop,
  titleBar,
  windowGeometry,
  type Desktop,
  type Geometry,
} from './support/desktop';
import { sleep, waitFor } from './support/wait';

const { y: BAR_Y, maximiseX, minimiseX } = titleBar;
const DRAG_X = 420; // the spacer, right of the left group

describe('the title bar in the desktop shell', () => {
  let desktop: Desktop | undefined;

  afterEach(async () => {
    await desktop?.stop();
    desktop = undefined;
  });

  it(
    'moves the window by its drag region and drives minimise, maximise, restore and close',
    async () => {
      desktop = await startDesktop();
      const { display, shell } = desktop;
      const win = await shell.window();
      const xdo = (...args: string[]) => display.run('xdotool', args);
      const geo = () => windowGeometry(display, win);
      const clickAt = (g: Geometry, x: number, y: number, repeat = 1) => clickIn(display, g, x, y, repeat);
      const same = (a: Geometry, b: Geometry) => a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height;

      // The page is up once it has paired with the kernel the shell started.
      try {
        await waitFor('the page to pair', () => shell.log().includes('pair ok'), 60_000, 250);
      } catch (err) {
        screenshotDisplay(display, 'desktop-titlebar-unpaired');
        throw new Error(`${String(err)}\nkernel log:\n${shell.log().slice(-2000)}\nshell stderr:\n${shell.stderr().slice(-2000)}`);
      }
      await sleep(1500);
      const start = geo();
      expect([start.width, start.height]).toEqual([1280, 800]);

      // Drag from the spacer: the window follows the pointer.
      xdo('mousemove', '--sync', String(start.x + DRAG_X), String(start.y + BAR_Y));
      await sleep(150);
      xdo('mousedown', '1');
      for (let i = 1; i <= 10; i++) {
        await sleep(40);
        xdo('mousemove', '--sync', String(start.x + DRAG_X + 12 * i), String(start.y + BAR_Y + 8 * i));
      }
      await sleep(200);
      xdo('mouseup', '1');
      const moved = await waitFor('the window to move', () => {
        const g = geo();
        return g.x !== start.x || g.y !== start.y ? g : undefined;
      }, 10_000);
      expect(Math.abs(moved.x - start.x - 120)).toBeLessThanOrEqual(4);
      expect(Math.abs(moved.y - start.y - 80)).toBeLessThanOrEqual(4);
      expect([moved.width, moved.height]).toEqual([1280, 800]);

      // A press on a button never drags: maximise fills the screen, restore returns.
      await clickAt(moved, maximiseX(moved.width), BAR_Y);
      const max = await waitFor('the window to maximise', () => {
        const g = geo();
        return g.width === 1600 && g.height === 1000 ? g : undefined;
      }, 10_000);
      await sleep(800);
      screenshotDisplay(display, 'desktop-titlebar-maximised');
      await clickAt(max, maximiseX(max.width), BAR_Y);
      const restored = await waitFor('the window to restore', () => {
        const g = geo();
        return g.width === 1280 ? g : undefined;
      }, 10_000);
      expect(same(restored, moved)).toBe(true);
      await sleep(1000);

      // A double press on the drag region toggles maximise through the shell.
      await clickAt(restored, DRAG_X, BAR_Y, 2);

      await waitFor('a double press to maximise', () => geo().width === 1600, 10_000);
      await sleep(1000);
      await clickAt(geo(), DRAG_X, BAR_Y, 2);
      await waitFor('a second double press to restore', () => geo().width === 1280, 10_000);

      // Minimise hides the window from the screen.
      await sleep(300);
      await clickAt(geo(), minimiseX(1280), BAR_Y);
      await waitFor('the window to minimise', () => display.run('xprop', ['-id', win, 'WM_STATE']).includes('Iconic'), 10_000);

      // Bring it back and close it from its own close button: the shell exits cleanly.
      xdo('windowactivate', '--sync', win);
      await waitFor('the window to return', () => display.run('xprop', ['-id', win, 'WM_STATE']).includes('Normal'), 10_000);
      await sleep(500);
      expect(await closeFromTitleBar(desktop, win)).toEqual({ code: 0, signal: null });
    },
    180_000,
  );
});
