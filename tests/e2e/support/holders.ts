// Who holds a TCP port or an X display's socket, read from /proc, so that a
// test that finds one taken by another program can say so and name it instead
// of failing later as if the application were at fault. /proc/net shows the
// sockets of this network namespace only, which is where the tests listen.
import { readFileSync, readdirSync, readlinkSync } from 'node:fs';
import { createServer } from 'node:net';

/** A process by its id and the time it started (clock ticks after boot), which no later process shares. */
export interface ProcessIdentity {
  pid: number;
  start: number;
}

function statFields(pid: number): string[] | undefined {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
    // Fields from the state on; the command name before it may hold anything.
    return text.slice(text.lastIndexOf(')') + 2).split(' ');
  } catch {
    return undefined;
  }
}

/** The process as it is now, or undefined once it is gone. */
export function identify(pid: number): ProcessIdentity | undefined {
  const fields = statFields(pid);
  return fields ? { pid, start: Number(fields[19]) } : undefined;
}

/** Those of the processes that are still there, each as it is now. */
export function identifyAll(pids: ReadonlyArray<number | undefined>): ProcessIdentity[] {
  return pids.flatMap((pid) => (pid === undefined ? [] : (identify(pid) ?? [])));
}

/**
 * Sends `signal` to the process if it is still the one identified and has
 * not ended: an id whose process ended may already belong to another
 * program, which a kill by number alone would hit.
 */
export function killIfSame(who: ProcessIdentity, signal: NodeJS.Signals = 'SIGKILL'): void {
  const fields = statFields(who.pid);
  if (!fields || Number(fields[19]) !== who.start || fields[0] === 'Z' || fields[0] === 'X') return;
  try {
    process.kill(who.pid, signal);
  } catch {
    /* ended meanwhile */
  }
}

/** "pid 123 (python3 -m tidewright)", or just the id when its details cannot be read. */
export function describeProcess(pid: number): string {
  try {
    const args = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').filter(Boolean).join(' ');
    return `pid ${pid} (${args.length > 160 ? `${args.slice(0, 160)}…` : args})`;
  } catch {
    return `pid ${pid}`;
  }
}

/** The processes holding any of the sockets with these inode numbers. */
function holdersOf(inodes: Set<string>): number[] {
  if (inodes.size === 0) return [];
  const found: number[] = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let fds: string[];
    try {
      fds = readdirSync(`/proc/${entry}/fd`);
    } catch {
      continue; // gone, or another user's
    }
    for (const fd of fds) {
      let target = '';
      try {
        target = readlinkSync(`/proc/${entry}/fd/${fd}`);
      } catch {
        continue;
      }
      const m = /^socket:\[(\d+)\]$/.exec(target);
      if (m && inodes.has(m[1])) {
        found.push(Number(entry));
        break;
      }
    }
  }
  return found;
}

const TCP_STATES: Record<string, string> = { '01': 'connected', '06': 'closing (time-wait)', '08': 'closing', '0A': 'listening' };

/**
 * What holds 127.0.0.1:`port` (or the port on every address): each socket's
 * state and the processes that own it. Empty when nothing does.
 */
export function tcpPortHolders(port: number): string[] {
  const hex = port.toString(16).toUpperCase().padStart(4, '0');
  const found: Array<{ state: string; inode: string }> = [];
  for (const table of ['/proc/net/tcp', '/proc/net/tcp6']) {
    let text = '';
    try {
      text = readFileSync(table, 'utf8');
    } catch {
      continue;
    }
    for (const line of text.split('\n').slice(1)) {
      const cols = line.trim().split(/\s+/);
      if (cols.length < 10 || !cols[1].endsWith(`:${hex}`)) continue;
      found.push({ state: TCP_STATES[cols[3]] ?? `state ${cols[3]}`, inode: cols[9] });
    }
  }
  return found.map(({ state, inode }) => {
    const owners = inode === '0' ? [] : holdersOf(new Set([inode]));
    return `a ${state} socket of ${owners.length ? owners.map(describeProcess).join(', ') : 'no process this user can see'}`;
  });
}

/** What holds the unix socket at `path` ("@..." for an abstract one). */
export function unixSocketHolders(path: string): string[] {
  let text = '';
  try {
    text = readFileSync('/proc/net/unix', 'utf8');
  } catch {
    return [];
  }
  const inodes = new Set<string>();
  for (const line of text.split('\n').slice(1)) {
    const cols = line.trim().split(/\s+/);
    if (cols[7] === path) inodes.add(cols[6]);
  }
  return holdersOf(inodes).map(describeProcess);
}

/**
 * Why 127.0.0.1:`port` cannot be listened on now, or undefined when it can.
 * Tried by listening, as the kernel will: a port that nothing answers on may
 * still be taken, such as by a connection that went out from it.
 */
export async function portTaken(port: number): Promise<string | undefined> {
  // A page knocking on the port meanwhile is turned away at once, so that the
  // close is not held up by its connection.
  const server = createServer((socket) => socket.destroy());
  const error = await new Promise<NodeJS.ErrnoException | undefined>((done) => {
    server.once('error', done);
    server.listen(port, '127.0.0.1', () => done(undefined));
  });
  if (!error) {
    await new Promise((r) => server.close(r));
    return undefined;
  }
  const holders = tcpPortHolders(port);
  return `port ${port} on 127.0.0.1 is taken (${error.code ?? error.message})${holders.length ? ` by ${holders.join('; ')}` : ''}`;
}

/** Thrown when a test finds the gateway port held by another program. */
export class PortTakenError extends Error {
  constructor(reason: string) {
    super(
      `${reason}. Another program holds the port the tests need; the application was not at fault. ` +
        'Stop that program, or run the tests in a network namespace of their own (unshare -n).',
    );
    this.name = 'PortTakenError';
  }
}

/**
 * Throws PortTakenError naming the holder when `port` stays taken for
 * `graceMs`: long enough for a kernel this run has just stopped to be gone,
 * far too short to wait for another program.
 */
export async function assertPortFree(port: number, graceMs = 3000): Promise<void> {
  const deadline = Date.now() + graceMs;
  for (;;) {
    const reason = await portTaken(port);
    if (!reason) return;
    if (Date.now() > deadline) throw new PortTakenError(reason);
    await new Promise((r) => setTimeout(r, 100));
  }
}
