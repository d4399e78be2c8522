// The real desktop shell under Xvfb with openbox: start a display, launch the
// shell (which starts the stand-in kernel itself), find and measure its window,
// take screenshots, follow its processes, and stop everything again.
import { spawn, spawnSync, type ChildProcess, type SpawnOptions } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { screenshotPath } from './artifacts';
import { assertPortFree, describeProcess, identify, killIfSame, unixSocketHolders, type ProcessIdentity } from './holders';
import { DEFAULT_GATEWAY_PORT, REPO_ROOT } from './kernel';
import { waitFor, within } from './wait';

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

async function stopChild(child: ChildProcess | undefined, graceMs = 3000): Promise<void> {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const gone = new Promise<void>((r) => child.once('exit', () => r()));
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), graceMs);
  await gone;
  clearTimeout(timer);
}

/**
 * A child whose failure to start (the program missing, or the system refusing
 * another process on a crowded machine) is kept as `failed` for the caller to
 * report, rather than thrown as an error that no test owns.
 */
function spawnReported(cmd: string, args: string[], options: SpawnOptions): { child: ChildProcess; failed: () => Error | undefined } {
  const child = spawn(cmd, args, options);
  let failure: Error | undefined;
  child.once('error', (err) => (failure = new Error(`could not start ${cmd}: ${err.message}`)));
  return { child, failed: () => failure };
}

function lockHolder(n: number): number | undefined {
  try {
    return Number(readFileSync(`/tmp/.X${n}-lock`, 'utf8').trim());
  } catch {
    return undefined;
  }
}

/**
 * Xvfb on a free display number. The number is claimed by the server's lock
 * file in /tmp, which every run shares, so two runs never hold one number:
 * a server that finds the number taken exits, and the next one is tried. The
 * server is up once the lock names it and a client gets an answer from it; a
 * socket file alone proves nothing, as test runs in their own network
 * namespaces share /tmp but not each other's abstract sockets. (-displayfd
 * would pick a number by binding sockets only, without the lock file, and so
 * hands the same number to runs in different network namespaces.)
 */
async function startXvfb(size: string): Promise<{ xvfb: ChildProcess; name: string }> {
  let stderr = '';
  const taken: string[] = [];
  for (let attempt = 0; attempt < 20; attempt++) {
    let n = 90 + Math.floor(Math.random() * 100);
    while (existsSync(`/tmp/.X${n}-lock`)) n++;
    // -noreset: by default the server resets when its last client leaves, so
    // the probe below leaving could refuse the next client ("Failed to open
    // the display") while the reset runs.
    const { child: xvfb, failed } = spawnReported('Xvfb', [`:${n}`, '-screen', '0', size, '-nolisten', 'tcp', '-noreset'], {
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    stderr = '';
    xvfb.stderr!.setEncoding('utf8');
    xvfb.stderr!.on('data', (d: string) => (stderr += d));
    const env = { ...process.env, DISPLAY: `:${n}` };
    const state = await waitFor(
      `Xvfb on :${n}`,
      () =>
        xvfb.exitCode !== null || xvfb.signalCode !== null
          ? 'exited'
          : lockHolder(n) === xvfb.pid && spawnSync('xdpyinfo', [], { env, stdio: 'ignore', timeout: 15_000 }).status === 0 && 'up',
      60_000,
      50,
    ).catch(() => 'timeout');
    if (state === 'up') return { xvfb, name: `:${n}` };
    // Another number does not help a server that cannot be started at all.
    const cannot = failed();
    if (cannot) throw cannot;
    await stopChild(xvfb); // the number was taken meanwhile: try another
    if (!xvfb.stderr!.closed) await new Promise((r) => xvfb.stderr!.once('close', r));
    const holder = displayTaken(n, stderr);
    if (holder) {
      taken.push(holder);
      console.warn(`[desktop tests] ${holder}; trying another display`);
    }
  }
  throw new Error(`Xvfb did not start: ${stderr.trim()}${taken.length ? `\ndisplays taken by other programs: ${taken.join('; ')}` : ''}`);
}

/**
 * Why display :n was refused to a new server, naming the holder where it can
 * be found, or undefined when Xvfb failed for another reason. A server of
 * another program whose lock file is not in this /tmp (another mount
 * namespace) still holds the display's abstract socket in this network
 * namespace.
 */
function displayTaken(n: number, xvfbStderr: string): string | undefined {
  if (!/already (active|running)/i.test(xvfbStderr)) return undefined;
  const lock = lockHolder(n);
  const holders = [
    ...(lock ? [`its lock file names ${describeProcess(lock)}`] : []),
    ...unixSocketHolders(`@/tmp/.X11-unix/X${n}`).map((h) => `its socket is held by ${h}`),
  ];
  return `display :${n} is taken by another X server${holders.length ? ` (${holders.join(', ')})` : ''}`;
}

/** Xvfb on a free display, with openbox managing its windows. */
export async function startDisplay(size = '1600x1000x24'): Promise<XDisplay> {
  const { xvfb, name } = await startXvfb(size);
  const env: Record<string, string> = { ...(process.env as Record<string, string>), DISPLAY: name };
  delete env.WAYLAND_DISPLAY;
  const run = (cmd: string, args: string[]) => {
    const r = spawnSync(cmd, args, { env, encoding: 'utf8', timeout: 15_000 });
    return r.status === 0 ? r.stdout : '';
  };
  const { child: openbox, failed } = spawnReported('openbox', [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let openboxErr = '';
  openbox.stderr!.setEncoding('utf8');
  openbox.stderr!.on('data', (d: string) => (openboxErr += d));
  // Ends when openbox has claimed the display or has exited; the deadline only
  // bounds one that hangs, and is wide because a fully loaded machine
  // stretches a start-up many times over.
  const managed = await waitFor(
    'openbox to manage the display',
    () =>
      openbox.exitCode !== null || openbox.signalCode !== null
        ? 'exited'
        : run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK']).includes('window id') && 'up',
    60_000,
  ).catch(() => 'timeout');
  if (managed !== 'up') {
    await stopChild(openbox);
    await stopChild(xvfb);
    const cannot = failed();
    if (cannot) throw cannot;
    // Let the last of openbox's stderr arrive: it says why it left.
    if (!openbox.stderr!.closed) await new Promise((r) => openbox.stderr!.once('close', r));
    const how = openbox.signalCode ?? `code ${openbox.exitCode}`;
    throw new Error(`openbox ${managed === 'exited' ? `exited (${how})` : 'did not start'} on ${name} before managing it: ${openboxErr.trim()}`);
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

/**
 * Fails at once, naming the holder, when the gateway port is taken by another
 * program; only a kernel this run has just ended is waited for, a moment.
 */
export async function waitForGatewayPortFree(port = DEFAULT_GATEWAY_PORT): Promise<void> {
  await assertPortFree(port);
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
  const { child, failed } = spawnReported(binary, [], { env, stdio: ['ignore', 'pipe', 'pipe', ...extra] });
  let stdout = '';
  let stderr = '';
  // The reason lands where a test looks when the shell ends at once.
  child.once('error', () => (stderr += `[desktop tests] ${failed()?.message}\n`));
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
  let kernelIdentity: ProcessIdentity | undefined;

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
      kernelIdentity ??= identify(knownKernel);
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
      // By identity, not by number: the shell's end reaps most of these, and
      // a number freed so may be given to any other program meanwhile.
      const leftovers = (done ? [] : processTree(pid)).map(identify);
      leftovers.push(kernelIdentity);
      if (!done) {
        child.kill('SIGTERM');
        await within(exited, 10_000);
        if (!done) child.kill('SIGKILL');
      }
      for (const p of leftovers) if (p) killIfSame(p);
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

/**
 * Whether the window manager has marked the window maximised: the shell's
 * toolkit learns its state from this property, so the shell knows once it is set.
 */
export function isMaximised(display: XDisplay, id: string): boolean {
  const state = display.run('xprop', ['-id', id, '_NET_WM_STATE']);
  return state.includes('_NET_WM_STATE_MAXIMIZED_HORZ') && state.includes('_NET_WM_STATE_MAXIMIZED_VERT');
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
    () => {
      const path = screenshotDisplay(display, name);
      return Number(display.run('convert', [path, '-format', '%k', 'info:'])) > minColours && path;
    },
    45_000,
    1000, // a whole-screen capture is costly: a look a second
  );
}

/** An area of the screen, in root window pixels. */
export interface ScreenArea {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The area at `(x, y)` (its centre) inside the window at `g`, `size` pixels square. */
export function areaIn(g: Geometry, x: number, y: number, size = 20): ScreenArea {
  return { x: g.x + x - size / 2, y: g.y + y - size / 2, width: size, height: size };
}

/**
 * What the screen shows in an area: a hash of its pixels and how many colours
 * they hold. The whole screen is taken and then cut, since import's own crop
 * reads a single window and misses one above it, such as a drag image.
 */
export function lookAt(display: XDisplay, a: ScreenArea): { hash: string; colours: number } {
  const crop = `${a.width}x${a.height}+${a.x}+${a.y}`;
  const out = display.run('sh', ['-c', `import -window root miff:- | convert miff:- -crop ${crop} +repage -format '%# %k' info:`]);
  const [hash = '', colours = '0'] = out.trim().split(' ');
  return { hash, colours: Number(colours) };
}

/**
 * Waits until an area shows a drawing (more than one colour, so not a blank
 * window before WebKit's paint) that holds still from one look to the next,
 * so that entrances, transitions and repaints after a resize have ended, and
 * answers its hash. `accept` narrows it to the looks that tell what is awaited.
 */
export async function waitForSettledLook(
  display: XDisplay,
  what: string,
  a: ScreenArea,
  accept: (hash: string) => boolean = () => true,
): Promise<string> {
  let last = '';
  return waitFor(
    what,
    () => {
      const { hash, colours } = lookAt(display, a);
      const settled = colours > 1 && hash === last && accept(hash);
      last = hash;
      return settled && hash;
    },
    45_000,
    150,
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

/**
 * Moves the pointer to (x, y) on the screen and answers once X has it there.
 * `xdotool mousemove --sync` waits for a motion, which never comes when the
 * pointer is there already, so that case is answered at once.
 */
export function pointTo(display: XDisplay, x: number, y: number): void {
  const at = /x:(-?\d+) y:(-?\d+)/.exec(display.run('xdotool', ['getmouselocation']));
  if (at && Number(at[1]) === Math.round(x) && Number(at[2]) === Math.round(y)) return;
  display.run('xdotool', ['mousemove', '--sync', String(Math.round(x)), String(Math.round(y))]);
}

/**
 * Clicks the primary button `repeat` times at (x, y) inside the window at `g`,
 * as a user would. The move is synchronous, and X delivers the press after
 * the motion, so the press lands where the pointer went.
 */
export async function clickAt(display: XDisplay, g: Geometry, x: number, y: number, repeat = 1): Promise<void> {
  pointTo(display, g.x + x, g.y + y);
  display.run('xdotool', ['click', '--repeat', String(repeat), '--delay', '80', '1']);
}

/**
 * Clicks the close button in the page's title bar (the shell's error page has
 * one in the same place) and answers how the shell ended, or 'still running'.
 */
export async function closeFromTitleBar(d: Desktop, win: string): Promise<ShellExit | 'still running'> {
  const g = windowGeometry(d.display, win);
  await clickAt(d.display, g, titleBar.closeX(g.width), titleBar.y);
  const exit = await within(d.shell.exited, 20_000);
  return exit === 'timeout' ? 'still running' : exit;
}

/**
 * Presses the primary button at `from`, moves in small steps to `to` and
 * releases it there (screen points). Each stage waits for what proves the
 * windows took it: `started` once the drag has begun (checked after the first
 * step), and `arrived` once the target has answered the pointer at `to`, for
 * a drop lands where the target last answered.
 */
export async function dragPointer(
  display: XDisplay,
  from: Point,
  to: Point,
  conditions: { started: () => unknown; arrived: () => unknown },
  steps = 15,
): Promise<void> {
  const xdo = (...args: string[]) => display.run('xdotool', args);
  const stepTo = (i: number) => pointTo(display, from.x + ((to.x - from.x) * i) / steps, from.y + ((to.y - from.y) * i) / steps);
  pointTo(display, from.x, from.y);
  xdo('mousedown', '1');
  stepTo(1);
  // A drag begins on a motion the source saw after the press; nudge until it has.
  let nudge = 0;
  await waitFor('the drag to begin', () => conditions.started() || void stepTo(1 + (++nudge % 2)), 20_000, 100);
  for (let i = 2; i <= steps; i++) stepTo(i);
  // The target answers each position it is told of; one more small move and
  // back makes sure it is told of the last.
  await waitFor(
    'the target to answer the pointer',
    () => conditions.arrived() || void (stepTo(steps - 1), stepTo(steps)),
    20_000,
    100,
  );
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

export interface DragSource {
  window: string;
  /** What the source has said of its drag so far: "begin", "data-get", "action N", "end". */
  said(): string[];
  stop(): Promise<void>;
}

/** A window offering `uri` as a dropped URI list once a drag starts on it; `stop` closes it. */
export async function startDragSource(display: XDisplay, uri: string): Promise<DragSource> {
  const child = spawn(DRAG_SOURCE_BINARY, [uri], { env: display.env, stdio: ['ignore', 'pipe', 'ignore'] });
  let out = '';
  child.stdout!.setEncoding('utf8');
  child.stdout!.on('data', (d: string) => (out += d));
  const window = await waitFor(
    'the drag source window',
    () => display.run('xdotool', ['search', '--onlyvisible', '--pid', String(child.pid), '--name', '^drag-source$']).trim().split('\n')[0] || undefined,
    15_000,
    200,
  );
  return { window, said: () => out.split('\n').filter(Boolean), stop: () => stopChild(child) };
}
