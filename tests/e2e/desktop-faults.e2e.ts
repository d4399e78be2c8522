// The real shell under Xvfb when things go wrong around it: the shell killed,
// a kernel that ends at once leaving processes behind, the page's web process
// dying. The recording kernel (shell/tests/fake-kernel) says how it was
// started and then becomes the stand-in kernel.
import { existsSync, mkdtempSync, readFileSync, readdirSync, readlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import {
  FAKE_KERNEL_DIR,
  areaIn,
  closeFromTitleBar,
  closeWindow,
  cmdline,
  isAlive,
  readStat,
  screenshotWhenPainted,
  startDesktop,
  titleBar,
  waitForSettledLook,
  webProcesses,
  windowGeometry,
  type Desktop,
} from './support/desktop';
import { identifyAll, killIfSame, type ProcessIdentity } from './support/holders';
import { DEFAULT_GATEWAY_PORT, portAnswers } from './support/kernel';
import { observeFor, waitFor, within } from './support/wait';

interface KernelReport {
  pid: number;
  ppid: number;
  fds: Record<string, string>;
  child?: number;
  grandchild?: number;
  lasting?: number;
  brief?: number;
  looper?: number;
}

function sessionOf(pid: number): number {
  const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
  return Number(text.slice(text.lastIndexOf(')') + 2).split(' ')[3]);
}

/** The sum of a process's context switches: it stands still while the process sleeps, however busy the machine. */
function contextSwitches(pid: number): number {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  return [...status.matchAll(/ctxt_switches:\s+(\d+)/g)].reduce((sum, m) => sum + Number(m[1]), 0);
}

/** The processes in a session: what a loop that keeps forking left. */
function sessionMembers(session: number): number[] {
  const members: number[] = [];
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      if (sessionOf(Number(d)) === session) members.push(Number(d));
    } catch {
      /* gone meanwhile */
    }
  }
  return members;
}

/**
 * How long the shell's exit may take however its kernel behaves: the
 * supervisor's deadline and the shell's own after it (about 5 s), and the
 * window's own teardown.
 */
const EXIT_BOUND_MS = 10_000;

describe('the desktop shell under faults', () => {
  let desktop: Desktop | undefined;
  // Processes a failing test could leave behind, by identity: by the end their
  // numbers may belong to other programs.
  const started: ProcessIdentity[] = [];

  afterEach(async () => {
    await desktop?.stop();
    desktop = undefined;
    for (const p of started.splice(0)) killIfSame(p);
  });

  /** The shell with the recording kernel; `report()` waits for what the kernel wrote. */
  async function startRecorded(env: Record<string, string> = {}, extraDescriptors = 0) {
    const reportPath = join(mkdtempSync(join(tmpdir(), 'tidewright-kernel-report-')), 'report.json');
    const d = await startDesktop({
      env: { TIDEWRIGHT_KERNEL_DIR: FAKE_KERNEL_DIR, TW_FAKE_REPORT: reportPath, TW_FAKE_MODE: 'serve', ...env },
      extraDescriptors,
    });
    desktop = d;
    const report = async () => {
      const r = await waitFor(
        'the kernel to report',
        () => existsSync(reportPath) && (JSON.parse(readFileSync(reportPath, 'utf8')) as KernelReport),
        30_000,
      );
      started.push(...identifyAll([r.pid, r.child, r.grandchild, r.lasting, r.brief]));
      return r;
    };
    return { d, report };
  }

  const sessionLoads = (d: Desktop) => d.shell.log().split('\n').filter((l) => l.includes('rpc session/list ok')).length;

  // The kernel's child leaves for a session of its own, as a command an agent
  // runs with start_new_session does, and starts a child there.
  it.each([
    ['killed with SIGKILL', async (d: Desktop): Promise<void> => void process.kill(d.shell.pid, 'SIGKILL')],
    ['closed from its window', async (d: Desktop): Promise<void> => closeWindow(d.display, await d.shell.window())],
  ])(
    'a shell %s takes its kernel and all it started along: gone within 2 s and the gateway port free',
    async (_how, end) => {
      const { d, report } = await startRecorded({ TW_FAKE_CHILD: 'session' });
      const { pid: kernel, child, grandchild } = await report();
      const supervisor = readStat(kernel)!.ppid;
      expect(readStat(supervisor)?.ppid).toBe(d.shell.pid);
      expect(readStat(grandchild!)?.ppid).toBe(child);
      expect(sessionOf(child!)).toBe(child);
      await waitFor('the page to pair', () => d.shell.log().includes('pair ok'), 60_000, 250);
      expect(await portAnswers(DEFAULT_GATEWAY_PORT)).toBe(true);

      await end(d);
      const tree = [supervisor, kernel, child!, grandchild!];
      await waitFor('the kernel and all it started to end', () => !tree.some(isAlive), 2_000, 50);
      await waitFor('the gateway port to be free', async () => !(await portAnswers(DEFAULT_GATEWAY_PORT)), 2_000, 50);
    },
    150_000,
  );

  // A kernel that turns on the supervisor between it and the shell.
  it.each([
    ['SIGKILLs its supervisor after starting a child in a session of its own', 'kill-parent'],
    ['SIGSTOPs its supervisor', 'stop-parent'],
    ['starts a process that forks and exits in a loop', 'fork-loop'],
  ])(
    "a kernel that %s: the shell's ordinary exit returns within its bound and takes what the kernel started along",
    async (_what, mode) => {
      const { d, report } = await startRecorded({ TW_FAKE_MODE: mode });
      const r = await report();
      const supervisor = r.ppid;
      expect(readStat(supervisor)?.ppid).toBe(d.shell.pid);
      if (mode === 'kill-parent') {
        await waitFor('the supervisor to be killed', () => !isAlive(supervisor), 30_000);
        // The shell adopted what the kernel started.
        await waitFor('the shell to adopt the child', () => readStat(r.child!)?.ppid === d.shell.pid, 30_000);
      } else if (mode === 'stop-parent') {
        await waitFor('the supervisor to be stopped', () => readStat(supervisor)?.state === 'T', 30_000);
      }
      await d.shell.window();

      process.kill(d.shell.pid, 'SIGTERM');
      const exit = await within(d.shell.exited, EXIT_BOUND_MS);
      if (r.looper !== undefined) {
        // A bound, not a claim that every generation was caught.
        for (const p of sessionMembers(r.looper)) {
          try {
            process.kill(p, 'SIGKILL');
          } catch {
            /* gone meanwhile */
          }
        }
      }
      expect(exit).toEqual({ code: 0, signal: null });
      const tree = [supervisor, r.pid, ...(r.child !== undefined ? [r.child] : [])];
      await waitFor('the kernel and all it started to end', () => !tree.some(isAlive), 2_000, 50);
      if (mode === 'kill-parent') {
        expect(d.shell.stderr()).toContain('[tidewright] the kernel supervisor had been ended by signal 9');
      }
    },
    150_000,
  );

  it(
    'the kernel starts with only its three standard descriptors, though the shell holds more',
    async () => {
      const { d, report } = await startRecorded({}, 2);
      const fds = (await report()).fds;
      // Inherited from this process without close-on-exec.
      expect(readlinkSync(`/proc/${d.shell.pid}/fd/4`)).toMatch(/^(socket|pipe):/);
      expect(fds).toEqual({ '0': '/dev/null', '1': '/dev/null', '2': '/dev/null' });
    },
    150_000,
  );

  it(
    'what a kernel that ends at once leaves behind is adopted by the supervisor, reaped when it ends and killed at exit, with nothing polling meanwhile',
    async () => {
      const { d, report } = await startRecorded({ TW_FAKE_MODE: 'leave' });
      const { pid: kernel, lasting, brief } = await report();
      const supervisor = readStat(kernel)!.ppid;
      expect(cmdline(supervisor)[0]).toMatch(/\/tidewright-supervisor$/);
      await waitFor('the kernel to end', () => !isAlive(kernel), 30_000);

      await waitFor('the supervisor to adopt the lasting descendant', () => readStat(lasting!)?.ppid === supervisor, 10_000);
      // The brief one ends after a second: reaped, not left as a zombie.
      await waitFor('the ended descendant to be reaped', () => readStat(brief!) === undefined, 15_000, 200);

      // Nothing ends now, so nothing of the supervision may wake up: the
      // supervisor's context switches stand still. (The shell's own threads
      // are GLib's and WebKit's, some of which sleep on timers of their own,
      // so a sample of them says nothing about the supervision.) No event
      // would show a poll that did not happen, so this watches for a while.
      const before = contextSwitches(supervisor);
      await observeFor(2500, 'the supervisor staying asleep');
      expect(contextSwitches(supervisor)).toBe(before);

      process.kill(d.shell.pid, 'SIGTERM');
      expect(await d.shell.exited).toEqual({ code: 0, signal: null });
      expect([lasting!, supervisor].filter(isAlive)).toEqual([]);
    },
    150_000,
  );

  it(
    'a killed web process: the page loads again, reaches the kernel, and its close button still ends the shell',
    async () => {
      desktop = await startDesktop();
      const { shell } = desktop;
      const win = await shell.window();
      await waitFor('the page to load kernel data', () => sessionLoads(desktop!) > 0, 60_000, 250);
      const closeArea = () => {
        const g = windowGeometry(desktop!.display, win);
        return areaIn(g, titleBar.closeX(g.width), titleBar.y);
      };
      const firstLook = await waitForSettledLook(desktop.display, 'the page to paint its title bar', closeArea());
      const before = sessionLoads(desktop);
      const [web] = webProcesses(shell.pid);
      expect(web).toBeGreaterThan(0);

      process.kill(web, 'SIGKILL');
      await waitFor('a fresh page load to reach the kernel', () => sessionLoads(desktop!) > before, 60_000, 250);
      expect(shell.stderr()).toContain("[tidewright] the page's web process crashed; loading the page again");
      expect(webProcesses(shell.pid)).not.toContain(web);

      // The page loaded again paints the same close button before it is pressed.
      await waitForSettledLook(desktop.display, 'the page loaded again to paint its title bar', closeArea(), (h) => h === firstLook);
      expect(await closeFromTitleBar(desktop, win)).toEqual({ code: 0, signal: null });
    },
    150_000,
  );

  it(
    'after three web process ends within a minute, a local error page whose close button ends the shell',
    async () => {
      desktop = await startDesktop();
      const { display, shell } = desktop;
      const win = await shell.window();
      await waitFor('the page to load kernel data', () => sessionLoads(desktop!) > 0, 60_000, 250);

      // Each time once the page is up again (WebKit itself cannot survive a web
      // process that dies while it is being launched).
      for (let end = 1; end <= 3; end++) {
        const loads = sessionLoads(desktop);
        const [web] = webProcesses(shell.pid);
        process.kill(web, 'SIGKILL');
        if (end < 3) await waitFor('the page to load again', () => sessionLoads(desktop!) > loads, 60_000, 250);
      }
      await waitFor('the error page', () => shell.stderr().includes("crashed again; no more reloads"), 30_000);
      console.log(`error page screenshot: ${await screenshotWhenPainted(display, 'desktop-web-process-error', 20)}`);

      expect(await closeFromTitleBar(desktop, win)).toEqual({ code: 0, signal: null });
    },
    150_000,
  );
});
