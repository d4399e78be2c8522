// The real desktop shell under Xvfb with openbox: start a display, launch the
// shell (which starts the stand-in kernel itself), find and measure its window,
// take screenshots, follow its processes, and stop everything again.
import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { screenshotPath } from './artifacts';
import { DEFAULT_GATEWAY_PORT, REPO_ROOT, portAnswers } from './kernel';
import { sleep, waitFor } from './wait';

export const SHELL_BINARY = process.env.TIDEWRIGHT_SHELL_BINARY ?? join(REPO_ROOT, 'shell/build/src/tidewright');
/** The platform layer with a small test page (shell/tests/probe); it reports on standard output. */
export const PROBE_SHELL_BINARY = join(REPO_ROOT, 'shell/build/tests/tw_probe_shell');
/** A window to drag a URI list from, as from a file manager or a browser. */
export const DRAG_SOURCE_BINARY = join(REPO_ROOT, 'shell/build/tests/tw_drag_source');
export const DEMO_KERNEL_DIR = join(REPO_ROOT, 'demo-kernel');
/** The recording kernel (shell/tests/fake-kernel); TW_FAKE_MODE "serve" makes it the stand-in kernel. */
export const FAKE_KERNEL_DIR = join(REPO_ROOT, 'shell/tests/fake-kernel');

// --- the display ------------------------------------------------------------

export interface XDisplay {
  /** ":N" */
  name: string;
  env: Record<string, string>;
  /** Runs an X client tool on this display and answers its standard output. */
  run(cmd: string, args: string[]): string;
  stop(): Promise<void>;
}

function freeDisplayNumber(): number {
  for (let n = 90 + Math.floor(Math.random() * 100); n < 1000; n++) {
    if (!existsSync(`/tmp/.X11-unix/X${n}`) && !existsSync(`/tmp/.X${n}-lock`)) return n;
  }
  throw new Error('no free X display number');
}

async function stopChild(child: ChildProcess | undefined, graceMs = 3000): Promise<void> {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const gone = new Promise<void>((r) => child.once('exit', () => r()));
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), graceMs);
  await gone;
  clearTimeout(timer);
}

/** Xvfb on a free display number, with openbox managing its windows. */
export async function startDisplay(size = '1600x1000x24'): Promise<XDisplay> {
  for (let attempt = 0; attempt < 5; attempt++) {
    const n = freeDisplayNumber();
    const name = `:${n}`;
    const xvfb = spawn('Xvfb', [name, '-screen', '0', size, '-nolisten', 'tcp'], { stdio: 'ignore' });
    // Each wait below ends when the program is up or has exited; the deadline
    // only bounds one that hangs, and is wide because a fully loaded machine
    // stretches a start-up many times over.
    const ok = await waitFor(
      `Xvfb on ${name}`,
      () => (xvfb.exitCode !== null ? 'exited' : existsSync(`/tmp/.X11-unix/X${n}`) ? 'up' : undefined),
      60_000,
      50,
    ).catch(() => 'timeout');
    if (ok !== 'up') {
      await stopChild(xvfb);
      continue; // another display took the number: try the next
    }
    const env: Record<string, string> = { ...(process.env as Record<string, string>), DISPLAY: name };
    delete env.WAYLAND_DISPLAY;
    const run = (cmd: string, args: string[]) => {
      const r = spawnSync(cmd, args, { env, encoding: 'utf8', timeout: 15_000 });
      return r.status === 0 ? r.stdout : '';
    };
    const openbox = spawn('openbox', [], { env, stdio: 'ignore' });
    const managed = await waitFor(
      'openbox to manage the display',
      () =>
        openbox.exitCode !== null || openbox.signalCode !== null
          ? 'exited'
          : run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK']).includes('window id') && 'up',
      60_000,
    );
    if (managed !== 'up') {
      await stopChild(xvfb);
      throw new Error(`openbox exited on ${name} before managing it`);
    }
    return {
      name,
      env,
      run,
      async stop() {
        await stopChild(openbox);
        await stopChild(xvfb);
      },
    };
  }
  throw new Error('could not start Xvfb');
}

// --- processes ----------------------------------------------------------------

export interface ProcStat {
  pid: number;
  ppid: number;
  state: string;
}

export function readStat(pid: number): ProcStat | undefined {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const close = text.lastIndexOf(')');
    const [state, ppid] = text.slice(close + 2).split(' ');
    return { pid, ppid: Number(ppid), state };
  } catch {
    return undefined;
  }
}

/** Running (not zombie) — a reaped or zombie process counts as gone. */
export function isAlive(pid: number): boolean {
  const s = readStat(pid);
  return s !== undefined && s.state !== 'Z' && s.state !== 'X';
}

/** The process and every living descendant, by parent links. */
export function processTree(root: number): number[] {
  const all = readdirSync('/proc')
    .filter((d) => /^\d+$/.test(d))
    .map((d) => readStat(Number(d)))
    .filter((s): s is ProcStat => s !== undefined);
  const tree = new Set<number>([root]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const s of all) {
      if (!tree.has(s.pid) && tree.has(s.ppid)) {
        tree.add(s.pid);
        grew = true;
      }
    }
  }
  return [...tree].filter(isAlive);
}

export function cmdline(pid: number): string[] {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').filter(Boolean);
  } catch {
    return [];
  }
}

export function environOf(pid: number): Record<string, string> {
  const env: Record<string, string> = {};
  try {
    for (const entry of readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0')) {
      const eq = entry.indexOf('=');
      if (eq > 0) env[entry.slice(0, eq)] = entry.slice(eq + 1);
    }
  } catch {
    /* gone */
  }
  return env;
}

/** Waits until nothing listens on the gateway port (another suite's kernel may linger). */
export async function waitForGatewayPortFree(port = DEFAULT_GATEWAY_PORT, timeoutMs = 60_000): Promise<void> {
  await waitFor(`port ${port} to be free`, async () => !(await portAnswers(port)), timeoutMs, 250);
}

// --- the shell ----------------------------------------------------------------

export interface ShellOptions {
  /** Extra environment (wins over the defaults). */
  env?: Record<string, string>;
  /** Variables to remove from the shell's environment. */
  unset?: string[];
  /** The executable; the shell unless given. */
  binary?: string;
  /** Descriptors beyond the standard three that the shell inherits (open pipes from this process). */
  extraDescriptors?: number;
}

export interface ShellExit {
  code: number | null;
  signal: NodeJS.Signals | null;
}

export interface RunningShell {
  pid: number;
  display: XDisplay;
  /** The stand-in kernel's log (TIDEWRIGHT_DEMO_LOG) as it stands now. */
  log(): string;
  stderr(): string;
  /** Standard output as it stands now. */
  stdout(): string;
  /** The shell's private home (HOME and the XDG directories are below it). */
  home: string;
  /** Resolves when the shell process has ended. */
  exited: Promise<ShellExit>;
  hasExited(): boolean;
  /** The kernel child's pid once the shell has started it. */
  kernelPid(timeoutMs?: number): Promise<number>;
  /** The main window's X id once it is mapped. */
  window(timeoutMs?: number): Promise<string>;
  /** Ends the shell (SIGTERM, then SIGKILL) and anything it left. */
  stop(): Promise<void>;
}

/**
 * Launches the shell on `display` with the stand-in kernel (its log in a temp
 * file, fast mode), and a fresh home so earlier runs leave no token behind and
 * nothing lands in the user's own folders.
 */
export function launchShell(display: XDisplay, opts: ShellOptions = {}): RunningShell {
  const home = mkdtempSync(join(tmpdir(), 'tidewright-shell-'));
  const logPath = join(home, 'kernel.log');
  const env: Record<string, string> = {
    ...display.env,
    TIDEWRIGHT_KERNEL_DIR: DEMO_KERNEL_DIR,
    TIDEWRIGHT_DEMO_LOG: logPath,
    TIDEWRIGHT_DEMO_FAST: '1',
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_CONFIG_HOME: join(home, 'config'),
    PYTHONDONTWRITEBYTECODE: '1',
    ...(opts.env ?? {}),
  };
  for (const name of opts.unset ?? []) delete env[name];
  const binary = opts.binary ?? SHELL_BINARY;
  if (!existsSync(binary)) throw new Error(`the shell is not built: ${binary}`);
  const extra = Array.from({ length: opts.extraDescriptors ?? 0 }, () => 'pipe' as const);
  const child = spawn(binary, [], { env, stdio: ['ignore', 'pipe', 'pipe', ...extra] });
  let stdout = '';
  let stderr = '';
  child.stdout!.setEncoding('utf8');
  child.stdout!.on('data', (d: string) => (stdout += d));
  child.stderr!.setEncoding('utf8');
  child.stderr!.on('data', (d: string) => (stderr += d));
  let done = false;
  const exited = new Promise<ShellExit>((resolve) =>
    child.once('exit', (code, signal) => {
      done = true;
      resolve({ code, signal });
    }),
  );
  const pid = child.pid!;
  let knownKernel: number | undefined;

  const findKernel = () => {
    for (const p of processTree(pid)) {
      const args = cmdline(p);
      if (p !== pid && args.includes('-m') && args.includes('tidewright')) return p;
    }
    return undefined;
  };

  return {
    pid,
    display,
    log: () => (existsSync(logPath) ? readFileSync(logPath, 'utf8') : ''),
    stderr: () => stderr,
    stdout: () => stdout,
    home,
    exited,
    hasExited: () => done,
    async kernelPid(timeoutMs = 30_000) {
      knownKernel ??= await waitFor('the shell to start the kernel', findKernel, timeoutMs);
      return knownKernel;
    },
    async window(timeoutMs = 30_000) {
      return waitFor(
        'the main window',
        () => {
          const ids = display.run('xdotool', ['search', '--onlyvisible', '--pid', String(pid), '--name', '^Tidewright$']);
          return ids.trim().split('\n').filter(Boolean)[0];
        },
        timeoutMs,
        200,
      );
    },
    async stop() {
      const leftovers = done ? [] : processTree(pid);
      if (!done) {
        child.kill('SIGTERM');
        await Promise.race([exited, sleep(10_000)]);
        if (!done) child.kill('SIGKILL');
      }
      for (const p of leftovers) if (isAlive(p)) process.kill(p, 'SIGKILL');
      if (knownKernel && isAlive(knownKernel)) process.kill(knownKernel, 'SIGKILL');
      // WebKit's helpers may still be flushing caches for a moment after the shell ends.
      try {
        rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
      } catch {
        /* a leftover temp dir is harmless */
      }
    },
  };
}

// --- the window -------------------------------------------------------------------

export interface Geometry {
  x: number;
  y: number;
  width: number;
  height: number;
}

export function windowGeometry(display: XDisplay, id: string): Geometry {
  const info = display.run('xwininfo', ['-id', id]);
  const num = (label: string) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)?.[1] ?? NaN);
  return {
    x: num('Absolute upper-left X'),
    y: num('Absolute upper-left Y'),
    width: num('Width'),
    height: num('Height'),
  };
}

/** The window manager's frame around the window: [left, right, top, bottom]. */
export function frameExtents(display: XDisplay, id: string): number[] {
  const text = display.run('xprop', ['-id', id, '_NET_FRAME_EXTENTS']);
  const m = /=\s*([\d, ]+)/.exec(text);
  return m ? m[1].split(',').map((s) => Number(s.trim())) : [];
}

/** Asks for a new size as a user dragging an edge would; the window manager applies the hints. */
export function resizeWindow(display: XDisplay, id: string, width: number, height: number): void {
  display.run('xdotool', ['windowsize', id, String(width), String(height)]);
}

/** Closes the window through the window manager (openbox's Alt+F4), as a user would. */
export function closeWindow(display: XDisplay, id: string): void {
  display.run('xdotool', ['windowactivate', '--sync', id]);
  display.run('xdotool', ['key', '--clearmodifiers', 'alt+F4']);
}

/** Saves a PNG of the whole screen to test-artifacts/<name>.png and answers its path. */
export function screenshotDisplay(display: XDisplay, name: string): string {
  const path = screenshotPath(name);
  const r = spawnSync('import', ['-window', 'root', path], { env: display.env, timeout: 30_000 });
  if (r.status !== 0) throw new Error(`screenshot failed: ${r.stderr}`);
  return path;
}

/**
 * Waits until the screen shows more than `minColours` colours (WebKit's first
 * paint may come seconds after the page's script ran on a busy machine), then
 * saves it as test-artifacts/<name>.png and answers its path.
 */
export async function screenshotWhenPainted(display: XDisplay, name: string, minColours: number): Promise<string> {
  return waitFor(
    'the page to paint',
    async () => {
      await sleep(1000);
      const path = screenshotDisplay(display, name);
      return Number(display.run('convert', [path, '-format', '%k', 'info:'])) > minColours && path;
    },
    45_000,
    0,
  );
}

export interface Desktop {
  display: XDisplay;
  shell: RunningShell;
  stop(): Promise<void>;
}

/** The shell, a display and the gateway port, together: for tests that need one window. */
export async function startDesktop(opts: ShellOptions = {}): Promise<Desktop> {
  await waitForGatewayPortFree();
  const display = await startDisplay();
  let shell: RunningShell;
  try {
    shell = launchShell(display, opts);
  } catch (err) {
    await display.stop();
    throw err;
  }
  return {
    display,
    shell,
    async stop() {
      try {
        await shell.stop();
      } finally {
        await display.stop();
      }
    },
  };
}

// --- the pointer ------------------------------------------------------------------

/**
 * Where the title bar's window buttons are, in CSS px at scale 1 from the
 * window's top left: 40 px high, 8 px right padding, buttons 42 px wide with
 * 2 px gaps, close rightmost. The shell's error page puts its close button there too.
 */
export const titleBar = {
  y: 20,
  closeX: (width: number) => width - 8 - 21,
  maximiseX: (width: number) => width - 8 - 42 - 2 - 21,
  minimiseX: (width: number) => width - 8 - 2 * (42 + 2) - 21,
};

export interface Point {
  x: number;
  y: number;
}

/** Clicks the primary button `repeat` times at (x, y) inside the window at `g`, as a user would. */
export async function clickAt(display: XDisplay, g: Geometry, x: number, y: number, repeat = 1): Promise<void> {
  display.run('xdotool', ['mousemove', '--sync', String(g.x + x), String(g.y + y)]);
  await sleep(300);
  display.run('xdotool', ['click', '--repeat', String(repeat), '--delay', '80', '1']);
}

/**
 * Clicks the close button in the page's title bar (the shell's error page has
 * one in the same place) and answers how the shell ended, or 'still running'.
 */
export async function closeFromTitleBar(d: Desktop, win: string): Promise<ShellExit | 'still running'> {
  const g = windowGeometry(d.display, win);
  await clickAt(d.display, g, titleBar.closeX(g.width), titleBar.y);
  return Promise.race([d.shell.exited, sleep(20_000).then(() => 'still running' as const)]);
}

/** Presses the primary button at `from`, moves in small steps to `to` and releases it there (screen points). */
export async function dragPointer(display: XDisplay, from: Point, to: Point, steps = 15): Promise<void> {
  const xdo = (...args: string[]) => display.run('xdotool', args);
  xdo('mousemove', '--sync', String(from.x), String(from.y));
  await sleep(300);
  xdo('mousedown', '1');
  for (let i = 1; i <= steps; i++) {
    await sleep(50);
    const x = Math.round(from.x + ((to.x - from.x) * i) / steps);
    const y = Math.round(from.y + ((to.y - from.y) * i) / steps);
    xdo('mousemove', '--sync', String(x), String(y));
  }
  await sleep(600);
  xdo('mouseup', '1');
}

// --- test tools of the shell's build ----------------------------------------------

/** WebKit's page renderers that the shell started. */
export function webProcesses(shellPid: number): number[] {
  return processTree(shellPid).filter((p) => cmdline(p)[0]?.endsWith('/WebKitWebProcess'));
}

/** What the probe shell's page has reported so far, one object per report. */
export function probeReports(shell: RunningShell): Array<Record<string, unknown>> {
  return shell
    .stdout()
    .split('\n')
    .filter((line) => line.startsWith('{'))
    .map((line) => JSON.parse(line) as Record<string, unknown>);
}

/** A window offering `uri` as a dropped URI list once a drag starts on it; `stop` closes it. */
export async function startDragSource(display: XDisplay, uri: string): Promise<{ window: string; stop(): Promise<void> }> {
  const child = spawn(DRAG_SOURCE_BINARY, [uri], { env: display.env, stdio: 'ignore' });
  const window = await waitFor(
    'the drag source window',
    () => display.run('xdotool', ['search', '--onlyvisible', '--pid', String(child.pid), '--name', '^drag-source$']).trim().split('\n')[0] || undefined,
    15_000,
    200,
  );
  return { window, stop: () => stopChild(child) };
}
