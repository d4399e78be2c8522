// The shell's platform layer in a real window under Xvfb, with a small test
// page in place of the front end (shell/tests/probe): downloads, listeners
// across reloads, where the page may go, and drag and drop. The page reports
// what happened on the probe shell's standard output.
import { existsSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import {
  PROBE_SHELL_BINARY,
  clickAt,
  dragPointer,
  probeReports,
  resizeWindow,
  startDesktop,
  startDragSource,
  windowGeometry,
  type Desktop,
  type ShellOptions,
} from './support/desktop';
import { waitFor } from './support/wait';

// The probe page's places (CSS px from the window's top left): buttons 160 x 36
// at x = 20, y = 20 + 50 i; list items 200 x 40 at x = 300, y = 20 + 50 i.
const button = { reload: 0, download: 1, goFile: 2, goRemote: 3 };
const buttonAt = (i: number) => ({ x: 100, y: 38 + 50 * i });
const itemAt = (i: number) => ({ x: 400, y: 40 + 50 * i });

type Report = Record<string, unknown>;

describe('the platform layer in the desktop window', () => {
  let desktop: Desktop | undefined;
  const stops: Array<() => Promise<void>> = [];

  afterEach(async () => {
    for (const stop of stops.splice(0)) await stop();
    await desktop?.stop();
    desktop = undefined;
  });

  async function startProbe(opts: ShellOptions = {}) {
    const d = await startDesktop({ ...opts, binary: PROBE_SHELL_BINARY });
    desktop = d;
    const win = await d.shell.window();
    await waitFor('the probe page to load', () => reports(d, 'load').length > 0, 60_000, 100);
    const geometry = () => windowGeometry(d.display, win);
    const press = async (which: number) => clickAt(d.display, geometry(), buttonAt(which).x, buttonAt(which).y);
    return { d, win, geometry, press };
  }

  const reports = (d: Desktop, event: string): Report[] => probeReports(d.shell).filter((r) => r.event === event);

  it(
    'two downloads of one name give two files in the download folder, the second numbered',
    async () => {
      const { d, press } = await startProbe();
      const folder = join(d.shell.home, 'Downloads'); // no download folder configured: ~/Downloads
      const files = () => (existsSync(folder) ? readdirSync(folder).sort() : []);
      await press(button.download);
      await waitFor('the first file', () => files().length === 1, 20_000);
      await press(button.download);
      await waitFor('the second file', () => files().length === 2, 20_000);

      expect(files()).toEqual(['probe-export (1).json', 'probe-export.json']);
      for (const name of files()) expect(readFileSync(join(folder, name), 'utf8')).toBe('{"probe":true}');
      expect(d.shell.stderr()).not.toContain('download failed');
    },
    150_000,
  );

  it(
    'a download that cannot be saved is reported on standard error',
    async () => {
      const config = mkdtempSync(join(tmpdir(), 'tidewright-config-'));
      // The configured folder lies below a file, so it can be neither made nor written.
      writeFileSync(join(config, 'blocker'), '');
      writeFileSync(join(config, 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${join(config, 'blocker', 'downloads')}"\n`);
      const { d, press } = await startProbe({ env: { XDG_CONFIG_HOME: config } });
      await press(button.download);
      await waitFor('the failure report', () => d.shell.stderr().includes('[tidewright] download failed: '), 20_000);
      expect(d.shell.stderr()).toContain(join(config, 'blocker', 'downloads', 'probe-export.json'));
    },
    150_000,
  );

  it(
    'after two reloads one resize runs the page callback once: a new page load drops the old listeners',
    async () => {
      const { d, win, press } = await startProbe();
      for (const loads of [2, 3]) {
        await press(button.reload);
        await waitFor(`page load ${loads}`, () => reports(d, 'load').some((r) => r.loads === loads), 20_000);
      }
      // A second resize is reported after every callback the first one ran,
      // so once it is in, a duplicate of the first would be in too.
      resizeWindow(d.display, win, 1100, 760);
      await waitFor('a resize report', () => reports(d, 'resize').length > 0, 20_000);
      resizeWindow(d.display, win, 1000, 700);
      await waitFor('the second resize report', () => reports(d, 'resize').some((r) => r.width === 1000), 20_000);
      const resizes = reports(d, 'resize');
      expect(resizes.map((r) => [r.loads, r.width, r.height])).toEqual([
        [3, 1100, 760],
        [3, 1000, 700],
      ]);
    },
    150_000,
  );

  it(
    'the window stays on the application: navigations elsewhere are refused, dropped files are the shell\'s, dropped links go nowhere',
    async () => {
      const { d, geometry, press } = await startProbe();
      const refusals = () => d.shell.stderr().split('\n').filter((l) => l.startsWith('[tidewright] navigation refused: '));

      // The page itself heads for a remote address and for a file.
      await press(button.goRemote);
      await waitFor('the page to be still there', () => reports(d, 'still-here').length === 1, 20_000);
      expect(refusals()).toEqual(['[tidewright] navigation refused: http://127.0.0.1:47999/']);
      await press(button.goFile);
      await waitFor('the page to be still there', () => reports(d, 'still-here').length === 2, 20_000);

      // Dropped from outside, as from a file manager and from a browser.
      const g = geometry();
      const target = { x: g.x + 900, y: g.y + 400 };
      for (const uri of ['file:///etc/hostname', 'http://127.0.0.1:47999/dropped']) {
        const source = await startDragSource(d.display, uri);
        stops.push(source.stop);
        d.display.run('xdotool', ['windowmove', '--sync', source.window, '20', String(g.y + g.height - 220)]);
        const s = windowGeometry(d.display, source.window);
        const said = (what: string) => source.said().includes(what);
        // The shell reads a dragged URI list before it answers: a file is
        // refused there, a link is passed on to the page, which takes it.
        const answered = uri.startsWith('file:') ? () => said('data-get') : () => source.said().some((l) => /^action [1-9]/.test(l));
        await dragPointer(d.display, { x: s.x + 100, y: s.y + 100 }, target, { started: () => said('begin'), arrived: answered }, 20);
        await waitFor('the drag to end', () => said('end'), 20_000);
        if (!uri.startsWith('file:')) await waitFor('the link to be refused', () => refusals().length === 2, 20_000);
        await source.stop();
      }
      // The file never reached the page; the link became a navigation that was refused.
      expect(refusals()).toEqual([
        '[tidewright] navigation refused: http://127.0.0.1:47999/',
        '[tidewright] navigation refused: http://127.0.0.1:47999/dropped',
      ]);
      // Still the first page load, and it still answers.
      await press(button.goRemote);
      await waitFor('the page to answer', () => reports(d, 'still-here').length === 3, 20_000);
      expect(probeReports(d.shell).every((r) => r.loads === 1)).toBe(true);
    },
    150_000,
  );

  it(
    'drag and drop inside the page still works: a draggable list item moves to where it is dropped',
    async () => {
      const { d, geometry } = await startProbe();
      const g = geometry();
      const from = itemAt(0); // A
      const to = itemAt(2); // C
      await dragPointer(
        d.display,
        { x: g.x + from.x, y: g.y + from.y },
        { x: g.x + to.x, y: g.y + to.y },
        { started: () => reports(d, 'dragstart').length > 0, arrived: () => reports(d, 'dragover').at(-1)?.id === 'C' },
        12,
      );
      await waitFor('the drop', () => reports(d, 'drop').length > 0, 20_000);

      expect(reports(d, 'dragstart')).toEqual([{ event: 'dragstart', id: 'A', loads: 1 }]);
      expect(reports(d, 'drop')).toEqual([{ event: 'drop', id: 'A', order: 'BCAD', loads: 1 }]);
      await waitFor('the drag to end', () => reports(d, 'dragend').length > 0, 20_000);
      expect(reports(d, 'dragend')[0].dropEffect).toBe('move');
    },
    150_000,
  );
});
