// The round-table groups page in the real shell under Xvfb: a group's speaking
// order set by dragging one member onto another in the WebKit window, as a
// user's pointer would, and the kernel holding the order created; then the
// skills page and its drawer in both themes, for people to look at.
import { afterEach, describe, expect, it } from 'vitest';
import { environOf, screenshotDisplay, startDesktop, windowGeometry, type Desktop } from './support/desktop';
import { DEFAULT_GATEWAY_PORT, pairToken, rpcCall } from './support/kernel';
import { sleep, waitFor } from './support/wait';

// Page geometry at 1280x800 (CSS px at scale 1), measured in the window:
// the title bar's sidebar switch, the sidebar's row, the list's create button,
// then the create form's name field, pick rows and order items.
const SIDEBAR_SWITCH = [132, 20];
const NAV_GROUPS = [74, 169];
const LIST_CREATE = [369, 287];
const NAME_FIELD = [608, 253];
const PICK_Y = [331, 371, 411];
const ORDER_Y = [527, 566, 605];
const FORM_CREATE = [369, 653];
const ROW_X = 608;
const NAV_SKILLS = [74, 209];
const FIRST_SKILL = [600, 245];
const THEME_SWITCH = [1121, 20];
const DRAWER_CLOSE = [1242, 35];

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
      await sleep(3000);
      const g = windowGeometry(display, win);
      const xdo = (...args: string[]) => display.run('xdotool', args);
      const moveTo = (x: number, y: number) => xdo('mousemove', '--sync', String(g.x + x), String(g.y + y));
      const clickAt = async ([x, y]: number[]) => {
        moveTo(x, y);
        await sleep(200);
        xdo('click', '1');
        await sleep(800);
      };

      try {
        await clickAt(SIDEBAR_SWITCH);
        await sleep(500);
        await clickAt(NAV_GROUPS);
        await waitFor('the groups page to load', () => /rpc groups\/list ok/.test(shell.log()), 10_000, 100);
        await sleep(800);
        await clickAt(LIST_CREATE);
        await clickAt(NAME_FIELD);
        xdo('type', '--delay', '40', 'Docs');
        for (const y of PICK_Y) await clickAt([ROW_X, y]);

        // The first member dragged in small steps onto the third.
        moveTo(ROW_X, ORDER_Y[0]);
        await sleep(200);
        xdo('mousedown', '1');
        const steps = 16;
        for (let i = 1; i <= steps; i++) {
          await sleep(50);
          moveTo(ROW_X + (i % 2), ORDER_Y[0] + ((ORDER_Y[2] - ORDER_Y[0]) * i) / steps);
        }
        await sleep(300);
        xdo('mouseup', '1');
        await sleep(800);
        screenshotDisplay(display, 'desktop-groups-ordered');
        await clickAt(FORM_CREATE);
        await waitFor('the group to be created', () => /rpc groups\/create ok/.test(shell.log()), 10_000, 100);
      } catch (err) {
        screenshotDisplay(display, 'desktop-groups-failed');
        throw err;
      }
      await sleep(1000);
      screenshotDisplay(display, 'desktop-groups-created');

      const kernel = await shell.kernelPid();
      const gateway = {
        baseUrl: `http://127.0.0.1:${DEFAULT_GATEWAY_PORT}`,
        code: environOf(kernel).TIDEWRIGHT_PAIRING_CODE,
      };
      const token = await pairToken(gateway);
      const { sessions } = await rpcCall<{ sessions: { session_id: string; title: string }[] }>(gateway, token, 'session/list');
      const idOf = (n: number) => sessions.find((s) => s.title.startsWith(`示例任务 ${n}：`))!.session_id;
      const { groups } = await rpcCall<{ groups: { name: string; session_ids: string[] }[] }>(gateway, token, 'groups/list');
      expect(groups.map((x) => [x.name, x.session_ids])).toEqual([['Docs', [idOf(2), idOf(3), idOf(1)]]]);

      await clickAt(NAV_SKILLS);
      await waitFor('the skills page to load', () => /rpc skills\/list ok/.test(shell.log()), 10_000, 100);
      await sleep(1200);
      screenshotDisplay(display, 'desktop-skills-light');
      await clickAt(FIRST_SKILL);
      await waitFor('the drawer to load its skill', () => /rpc skills\/get ok/.test(shell.log()), 10_000, 100);
      await sleep(800);
      screenshotDisplay(display, 'desktop-skills-drawer-light');
      await clickAt(DRAWER_CLOSE);
      await clickAt(THEME_SWITCH);
      await sleep(800);
      screenshotDisplay(display, 'desktop-skills-dark');
    },
    180_000,
  );
});
