// The round-table groups page in the real shell under Xvfb: a group's speaking
// order set by dragging one member onto another in the WebKit window, as a
// user's pointer would, and the kernel holding the order created; then the
// skills page and its drawer in both themes, for people to look at.
import { afterEach, describe, expect, it } from 'vitest';
import { environOf, pointTo, screenshotDisplay, startDesktop, windowGeometry, type Desktop } from './support/desktop';
import { DEFAULT_GATEWAY_PORT, pairToken, rpcCall } from './support/kernel';
import { sleep, waitFor } from './support/wait';

// Page geometry at 1280x800 (CSS px at scale 1) with the sidebar open,
// measured in the window.
type Point = [number, number];
interface Area {
  x: number;
  y: number;
  w: number;
  h: number;
}
const SIDEBAR_SWITCH: Point = [132, 20];
const NAV_GROUPS: Point = [74, 169];
const NAV_SKILLS: Point = [74, 209];
const LIST_CREATE: Point = [369, 287];
const NAME_FIELD: Point = [608, 253];
const PICK_Y = [331, 371, 411];
const ORDER_Y = [527, 566, 605];
const FORM_CREATE: Point = [369, 653];
const ROW_X = 608;
const FIRST_SKILL: Point = [600, 245];
const DRAWER_CLOSE: Point = [1242, 35];
const THEME_SWITCH: Point = [1121, 20];
// Where each step shows: the sidebar's rows, the first pick row's title, a
// blank stretch of a pick row (its fill marks the pick), an order item's
// title, a stretch of the drawer, a stretch of the page; and a blank spot
// where the pointer hovers nothing.
const SIDEBAR_ROWS: Area = { x: 40, y: 160, w: 70, h: 18 };
const FIRST_PICK_TITLE: Area = { x: 365, y: 322, w: 160, h: 18 };
const pickFill = (y: number): Area => ({ x: 650, y: y - 8, w: 150, h: 16 });
const orderTitle = (y: number): Area => ({ x: 360, y: y - 10, w: 180, h: 20 });
const AWAY: Point = [1100, 400];
const DRAWER_AREA: Area = { x: 900, y: 600, w: 40, h: 40 };
const PAGE_AREA: Area = { x: 700, y: 700, w: 40, h: 40 };

describe('the groups page in the desktop shell', () => {
  let desktop: Desktop | undefined;

  afterEach(async () => {
    await desktop?.stop();
    desktop = undefined;
  });

  it(
    'orders a group by dragging a member onto another in the WebKit window, and shows the skills page',
    async () => {
      desktop = await startDesktop({ env: { TIDEWRIGHT_DEMO_SEED_SESSIONS: '4' } });
      const { display, shell } = desktop;
      const win = await shell.window();
      await waitFor('the page to load the sessions', () => /rpc session\/list ok/.test(shell.log()), 60_000, 250);
      const g = windowGeometry(display, win);
      const xdo = (...args: string[]) => display.run('xdotool', args);
      const moveTo = (x: number, y: number) => pointTo(display, g.x + x, g.y + y);
      const logged = (what: RegExp) => (shell.log().match(new RegExp(what, 'g')) ?? []).length;
      // A busy machine may paint a press late: each step waits until the window
      // shows its effect. The mean shade of an area tells a fill or text that
      // appears; its signature, any change at all.
      const crop = ({ x, y, w, h }: Area, format: string) =>
        display.run('import', ['-window', win, '-crop', `${w}x${h}+${x}+${y}`, '-colorspace', 'Gray', '-format', format, 'info:']).trim();
      const shade = (area: Area) => Number(crop(area, '%[fx:mean]'));
      const signature = (area: Area) => crop(area, '%#');
      const WHOLE: Area = { x: 0, y: 0, w: g.width, h: g.height };
      /** Waits until what `look` sees holds still from one look to the next (and `accept` takes it), and answers it. */
      async function settled<T>(what: string, look: () => T, accept: (v: T) => boolean = () => true): Promise<T> {
        let last: string | undefined;
        return waitFor(what, () => {
          const v = look();
          const key = JSON.stringify(v);
          const still = key === last && accept(v);
          last = key;
          return still && { v };
        }, 45_000, 150).then((r) => r.v);
      }
      /** An area's signature with the pointer away, so that no hover is in it. */
      const seen = (area: Area) => (moveTo(...AWAY), signature(area));
      /** Waits until an area stops changing and differs from what it showed before (a page or panel drawn in place). */
      const drawnOver = (what: string, area: Area, before: string) => settled(what, () => seen(area), (v) => v !== before);

      /** Presses at a point until `done` holds, a few times at most. */
      async function pressUntil(what: string, [x, y]: Point, done: () => boolean, tries = 3) {
        for (let attempt = 1; ; attempt++) {
          moveTo(x, y);
          xdo('click', '1');
          try {
            await waitFor(what, done, 8_000, 200);
            return;
          } catch (err) {
            if (attempt >= tries) throw err;
          }
        }
      }
      /**
       * Presses once at a point and waits until the area's shade has moved and
       * holds. Both looks are taken with the pointer away, so a hover is never
       * taken for the press's effect.
       */
      async function pressAndSee(what: string, at: Point, area: Area) {
        const away = () => (moveTo(...AWAY), shade(area));
        const before = await settled(`${what}: the page to hold still`, away);
        moveTo(at[0], at[1]);
        xdo('click', '1');
        await settled(what, away, (v) => Math.abs(v - before) > 0.01);
      }

      /**
       * Pacing, not a wait: the pause a hand takes between two motions. Nothing
       * the test can see tells when the drop target has taken a motion, so
       * the drag keeps a hand's pace and the caller checks the outcome (where
       * the member landed) and drags again from there when it fell short.
       */
      const pace = (ms: number, _asOf: string) => sleep(ms);
      /**
       * Drags order row `from` onto row `to` in small steps, paced as a hand
       * would. The drop lands where the target last answered the pointer, and
       * nothing on the page shows that answer or the drag's start, so the
       * steps keep a pace and the pointer rests at the target before letting
       * go; the caller then checks where the member landed and drags on from
       * there.
       */
      async function dragRow(from: number, to: number) {
        moveTo(ROW_X, ORDER_Y[from]);
        xdo('mousedown', '1');
        const steps = 16;
        for (let i = 1; i <= steps; i++) {
          await pace(60, 'a hand between two steps');
          moveTo(ROW_X + (i % 2), ORDER_Y[from] + ((ORDER_Y[to] - ORDER_Y[from]) * i) / steps);
        }
        for (let i = 0; i < 3; i++) {
          await pace(250, 'a hand resting over the target');
          moveTo(ROW_X + 2 + (i % 2), ORDER_Y[to]);
        }
        await pace(400, 'a hand resting before it lets go');
        xdo('mouseup', '1');
      }

      xdo('windowactivate', '--sync', win);
      try {
        await settled('the page to paint', () => crop({ x: SIDEBAR_SWITCH[0] - 10, y: SIDEBAR_SWITCH[1] - 10, w: 20, h: 20 }, '%k %#'), (v) => Number(v.split(' ')[0]) > 1);
        await pressAndSee('the sidebar to open', SIDEBAR_SWITCH, SIDEBAR_ROWS);
        const listArea: Area = { x: LIST_CREATE[0] - 30, y: LIST_CREATE[1] - 10, w: 60, h: 20 };
        const beforeGroups = seen(listArea);
        await pressUntil('the groups page', NAV_GROUPS, () => logged(/rpc groups\/list ok/) > 0);
        await drawnOver('the groups page to draw its list', listArea, beforeGroups);
        await pressAndSee('the create form', LIST_CREATE, FIRST_PICK_TITLE);
        moveTo(...NAME_FIELD);
        xdo('click', '1');
        xdo('type', '--delay', '40', 'Docs');
        for (const y of PICK_Y) await pressAndSee(`the pick at ${y}`, [ROW_X, y], pickFill(y));

        // The first member dragged onto the third. Dropping member 0 on row k
        // changes rows 0..k and leaves the rest, so the rows that changed tell
        // where it landed; a drop that a busy machine delivered short of the
        // third row is dragged on from there.
        const titles = () => (moveTo(...AWAY), ORDER_Y.map((y) => signature(orderTitle(y))));
        const before = await settled('the order to hold still', titles);
        const landedAt = () => titles().map((t, i) => t !== before[i]).lastIndexOf(true);
        let at = 0;
        for (let attempt = 1; ; attempt++) {
          await dragRow(at, 2);
          try {
            await waitFor('the member to land on the third row', () => landedAt() === 2, 8_000, 250);
            break;
          } catch (err) {
            if (attempt >= 3) throw err;
            at = Math.max(at, landedAt());
          }
        }
        screenshotDisplay(display, 'desktop-groups-ordered');
        const form = seen(WHOLE);
        await pressUntil('the group to be created', FORM_CREATE, () => logged(/rpc groups\/create ok/) > 0, 1);
        await drawnOver('the page to show the group created', WHOLE, form);
      } catch (err) {
        screenshotDisplay(display, 'desktop-groups-failed');
        throw err;
      }
      screenshotDisplay(display, 'desktop-groups-created');

      const kernel = await shell.kernelPid();
      const gateway = {
        baseUrl: `http://127.0.0.1:${DEFAULT_GATEWAY_PORT}`,
        code: environOf(kernel).TIDEWRIGHT_PAIRING_CODE,
      };
      const token = await pairToken(gateway);
      const { sessions } = await rpcCall<{ sessions: { session_id: string; title: string }[] }>(gateway, token, 'session/list');
      // Titles, not ids, so a failure reads as the order it got.
      const titleOf = (id: string) => sessions.find((s) => s.session_id === id)?.title ?? id;
      const { groups } = await rpcCall<{ groups: { name: string; session_ids: string[] }[] }>(gateway, token, 'groups/list');
      expect(groups.map((x) => [x.name, x.session_ids.map(titleOf)])).toEqual([
        ['Docs', [2, 3, 1].map((n) => sessions.find((s) => s.title.startsWith(`示例任务 ${n}：`))?.title)],
      ]);

      try {
        const groupsPage = seen(WHOLE);
        await pressUntil('the skills page', NAV_SKILLS, () => logged(/rpc skills\/list ok/) > 0);
        await drawnOver('the skills page to draw', WHOLE, groupsPage);
        screenshotDisplay(display, 'desktop-skills-light');
        const skillsPage = seen(WHOLE);
        await pressUntil('the drawer to load its skill', FIRST_SKILL, () => logged(/rpc skills\/get ok/) > 0);
        await drawnOver('the drawer to draw', WHOLE, skillsPage);
        screenshotDisplay(display, 'desktop-skills-drawer-light');
        await pressAndSee('the drawer to close', DRAWER_CLOSE, DRAWER_AREA);
        await pressAndSee('the dark theme', THEME_SWITCH, PAGE_AREA);
        await settled('the dark page to hold still', () => seen(WHOLE));
        screenshotDisplay(display, 'desktop-skills-dark');
      } catch (err) {
        screenshotDisplay(display, 'desktop-skills-failed');
        throw err;
      }
    },
    300_000,
  );
});
