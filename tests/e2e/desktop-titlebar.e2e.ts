// The title bar in the real shell under Xvfb + openbox: its window buttons
// minimise, maximise, restore and close the frameless window, and a press on
// its drag region moves the window (a double press maximises).
import { afterEach, describe, expect, it } from 'vitest';
import {
  areaIn,
  clickAt as clickIn,
  isMaximised,
  pointTo,
  closeFromTitleBar,
  screenshotDisplay,
  startDesktop,
  titleBar,
  windowGeometry,
  type Desktop,
  type Geometry,
  waitForSettledLook,
} from './support/desktop';
import { waitFor } from './support/wait';

const { y: BAR_Y, closeX, maximiseX, minimiseX } = titleBar;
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
      const start = geo();
      expect([start.width, start.height]).toEqual([1280, 800]);
      // The close button drawn in its place tells that the page has laid out
      // the title bar at the window's size; it looks the same whenever the
      // window has one size, and the same whenever it fills the screen.
      const closeArea = (g: Geometry) => areaIn(g, closeX(g.width), BAR_Y);
      const closeLook = await waitForSettledLook(display, 'the title bar to paint', closeArea(start));
      const painted = (what: string, g: Geometry, look: string) => waitForSettledLook(display, what, closeArea(g), (h) => h === look);

      // Drag from the spacer: the window follows the pointer. The shell asks
      // the window manager to move the window once the page has seen the
      // press, so each step waits until the window has followed.
      const pointAt = (x: number, y: number) => pointTo(display, x, y);
      pointAt(start.x + DRAG_X, start.y + BAR_Y);
      xdo('mousedown', '1');
      for (let i = 1; i <= 10; i++) {
        const [x, y] = [start.x + DRAG_X + 12 * i, start.y + BAR_Y + 8 * i];
        pointAt(x, y);
        await waitFor(`the window to follow the pointer, step ${i}`, () => {
          const g = geo();
          if (g.x === start.x + 12 * i && g.y === start.y + 8 * i) return true;
          // The move may have begun after this motion: move again to be seen.
          pointAt(x + 1, y);
          pointAt(x, y);
          return false;
        }, 10_000);
      }
      xdo('mouseup', '1');
      const moved = geo();
      expect([moved.x - start.x, moved.y - start.y]).toEqual([120, 80]);
      expect([moved.width, moved.height]).toEqual([1280, 800]);

      // A press on a button never drags: maximise fills the screen, restore returns.
      // The shell toggles by what its toolkit knows, which follows the window
      // manager's state property: each change waits for that too.
      const maximised = () => {
        const g = geo();
        return g.width === 1600 && g.height === 1000 && isMaximised(display, win) ? g : undefined;
      };
      const restoredTo = () => {
        const g = geo();
        return g.width === 1280 && !isMaximised(display, win) ? g : undefined;
      };
      await clickAt(moved, maximiseX(moved.width), BAR_Y);
      const max = await waitFor('the window to maximise', maximised, 10_000);
      const maxLook = await waitForSettledLook(display, 'the maximised page to paint', closeArea(max), (h) => h !== closeLook);
      screenshotDisplay(display, 'desktop-titlebar-maximised');
      await clickAt(max, maximiseX(max.width), BAR_Y);
      const restored = await waitFor('the window to restore', restoredTo, 10_000);
      expect(same(restored, moved)).toBe(true);
      await painted('the restored page to paint', restored, closeLook);

      // A double press on the drag region toggles maximise through the shell.
      await clickAt(restored, DRAG_X, BAR_Y, 2);
      const doubled = await waitFor('a double press to maximise', maximised, 10_000);
      await painted('the maximised page to paint', doubled, maxLook);
      await clickAt(doubled, DRAG_X, BAR_Y, 2);
      const back = await waitFor('a second double press to restore', restoredTo, 10_000);
      await painted('the restored page to paint', back, closeLook);

      // Minimise hides the window from the screen.
      await clickAt(back, minimiseX(1280), BAR_Y);
      await waitFor('the window to minimise', () => display.run('xprop', ['-id', win, 'WM_STATE']).includes('Iconic'), 10_000);

      // Bring it back and close it from its own close button: the shell exits cleanly.
      xdo('windowactivate', '--sync', win);
      await waitFor('the window to return', () => display.run('xprop', ['-id', win, 'WM_STATE']).includes('Normal'), 10_000);
      await painted('the returned page to paint', geo(), closeLook);
      expect(await closeFromTitleBar(desktop, win)).toEqual({ code: 0, signal: null });
    },
    180_000,
  );
});
