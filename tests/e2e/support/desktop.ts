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
export const DEMO_KERNEL_DIR = join(REPO_ROOT, 'demo-kernel');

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
    const ok = await waitFor(
      `Xvfb on ${name}`,
      () => (xvfb.exitCode !== null ? 'exited' : existsSync(`/tmp/.X11-unix/X${n}`) ? 'up' : undefined),
      10_000,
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
    await waitFor('openbox to manage the display', () => run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK']).includes('window id'), 10_000);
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

interface ProcStat {
  pid: number;
  ppid: number;
  state: string;
}

function readStat(pid: number): ProcStat | undefined {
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
 * file, fast mode), and fresh web data so earlier runs leave no token behind.
 */
export function launchShell(display: XDisplay, opts: ShellOptions = {}): RunningShell {
  const home = mkdtempSync(join(tmpdir(), 'tidewright-shell-'));
  const logPath = join(home, 'kernel.log');
  const env: Record<string, string> = {
    ...display.env,
    TIDEWRIGHT_KERNEL_DIR: DEMO_KERNEL_DIR,
    TIDEWRIGHT_DEMO_LOG: logPath,
    TIDEWRIGHT_DEMO_FAST: '1',
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_CONFIG_HOME: join(home, 'config'),
    PYTHONDONTWRITEBYTECODE: '1',
    ...(opts.env ?? {}),
  };
  for (const name of opts.unset ?? []) delete env[name];
  if (!existsSync(SHELL_BINARY)) throw new Error(`the shell is not built: ${SHELL_BINARY}`);
  const child = spawn(SHELL_BINARY, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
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
