// Starts the stand-in kernel (demo-kernel/) as a child process for browser and
// desktop tests, and stops it again.
import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { mkdtempSync, readFileSync, existsSync } from 'node:fs';
import { connect, createServer, type AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { assertPortFree } from './holders';

export const REPO_ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
export const DEFAULT_GATEWAY_PORT = 47820;

export interface KernelOptions {
  /** Gateway port; the front end's fixed address 47820 unless given. */
  port?: number;
  /** Pairing code; six random digits unless given. */
  code?: string;
  /** Scripted turns without pauses (default true). */
  fast?: boolean;
  /** Extra allowed origins, e.g. the static server's http://127.0.0.1:<port>. */
  allowedOrigins?: string[];
  /** Any further environment for the kernel (wins over the defaults above). */
  env?: Record<string, string>;
}

export interface RunningKernel {
  port: number;
  code: string;
  baseUrl: string;
  logPath: string;
  /** The kernel's log file as it stands now ('' before the first line). */
  log(): string;
  stop(): Promise<void>;
}

/** A TCP port on 127.0.0.1 that nothing listens on right now. */
export function freePort(): Promise<number> {
  return new Promise((done, fail) => {
    const server = createServer();
    server.once('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address() as AddressInfo;
      server.close(() => done(port));
    });
  });
}

function randomCode(): string {
  return String(Math.floor(Math.random() * 1_000_000)).padStart(6, '0');
}

/** True while something accepts connections on 127.0.0.1:`port`. */
export function portAnswers(port: number): Promise<boolean> {
  return new Promise((done) => {
    const socket = connect({ host: '127.0.0.1', port });
    socket.once('connect', () => {
      socket.destroy();
      done(true);
    });
    socket.once('error', () => done(false));
  });
}

let interpreter: string | undefined;

/**
 * The interpreter behind `python3`, asked once. A version manager's shim in
 * front of it is a shell script that starts several processes for every run,
 * which on a busy machine costs the kernel more start-up time than its own
 * imports; the shell resolves the same way when it is built.
 */
export function pythonExecutable(): string {
  if (interpreter === undefined) {
    const r = spawnSync('python3', ['-c', 'import sys; print(sys.executable)'], { encoding: 'utf8' });
    const path = r.status === 0 ? r.stdout.trim() : '';
    interpreter = path.startsWith('/') ? path : 'python3';
  }
  return interpreter;
}

/** The kernel found its port taken by a hold that had gone again by the time it was looked into. */
class ListenRaced extends Error {}

/**
 * Waits until the kernel serves or its process ends. Nothing else can happen
 * meanwhile, so the deadline only bounds a kernel that hangs; it is wide
 * because a fully loaded machine stretches a Python start-up many times over.
 * Serving is the kernel's own word in its log, since another program that
 * took the port in the meantime would answer on it too.
 */
async function waitForServing(port: number, child: ChildProcess, log: () => string, stderr: () => string, timeoutMs = 60_000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (child.exitCode !== null || child.signalCode !== null) {
      if (stderr().includes('cannot listen')) {
        // Taken between the check and the kernel's listen: by another program
        // (named here), or for a moment only (started again by startKernelWhenFree).
        await assertPortFree(port);
        throw new ListenRaced(`the port was taken for a moment as the kernel started: ${stderr()}`);
      }
      throw new Error(`stand-in kernel exited before serving (${child.exitCode ?? child.signalCode}): ${stderr()}`);
    }
    if (log().includes(`gateway listening port=${port}`) && (await portAnswers(port))) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`stand-in kernel did not answer on port ${port} within ${timeoutMs} ms: ${stderr()}`);
}

export async function startKernel(opts: KernelOptions = {}): Promise<RunningKernel> {
  const port = opts.port ?? DEFAULT_GATEWAY_PORT;
  const code = opts.code ?? randomCode();
  const fast = opts.fast ?? true;
  await assertPortFree(port);
  const logPath = join(mkdtempSync(join(tmpdir(), 'tidewright-kernel-')), 'kernel.log');
  const env: Record<string, string> = {
    ...(process.env as Record<string, string>),
    TIDEWRIGHT_GATEWAY: '1',
    TIDEWRIGHT_GATEWAY_PORT: String(port),
    TIDEWRIGHT_PAIRING_CODE: code,
    TIDEWRIGHT_DEMO_LOG: logPath,
    TIDEWRIGHT_DEMO_FAST: fast ? '1' : '0',
    PYTHONUNBUFFERED: '1',
    PYTHONDONTWRITEBYTECODE: '1',
    ...(opts.allowedOrigins?.length ? { TIDEWRIGHT_ALLOWED_ORIGINS: opts.allowedOrigins.join(',') } : {}),
    ...(opts.env ?? {}),
  };
  const child = spawn(pythonExecutable(), ['-m', 'tidewright'], {
    cwd: join(REPO_ROOT, 'demo-kernel'),
    env,
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderrText = '';
  child.stderr?.on('data', (chunk: Buffer) => {
    stderrText = (stderrText + chunk.toString()).slice(-4000);
  });
  const exited = new Promise<void>((r) => child.once('exit', () => r()));

  const stop = async () => {
    if (child.exitCode !== null || child.signalCode !== null) return;
    child.kill('SIGTERM');
    const killer = setTimeout(() => child.kill('SIGKILL'), 3000);
    await exited;
    clearTimeout(killer);
  };

  const log = () => (existsSync(logPath) ? readFileSync(logPath, 'utf8') : '');
  try {
    await waitForServing(port, child, log, () => stderrText);
  } catch (err) {
    await stop();
    throw err;
  }
  return {
    port,
    code,
    baseUrl: `http://127.0.0.1:${port}`,
    logPath,
    log,
    stop,
  };
}

/**
 * startKernel on the gateway port. A port that stays taken (by another
 * program: this run stops each kernel before it starts the next) fails at
 * once with the holder's name; only a moment's hold is waited out, such as a
 * connection the page's own knocking left on the port, which lies in the
 * system's ephemeral range.
 */
export async function startKernelWhenFree(opts: KernelOptions = {}): Promise<RunningKernel> {
  for (let attempt = 1; ; attempt++) {
    try {
      return await startKernel(opts);
    } catch (err) {
      if (!(err instanceof ListenRaced) || attempt >= 5) throw err;
    }
  }
}

/**
 * Trades the kernel's code for a gateway token. Other suites' pages may knock
 * on the shared port with their own codes and lock pairing for a moment: that
 * is waited out.
 */
export async function pairToken(kernel: Pick<RunningKernel, 'baseUrl' | 'code'>): Promise<string> {
  for (let attempt = 0; ; attempt++) {
    const res = await fetch(kernel.baseUrl + '/pair', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ code: kernel.code }),
    });
    if (res.status === 200) return ((await res.json()) as { token: string }).token;
    if (attempt >= 30) throw new Error(`pairing refused: ${res.status}`);
    await new Promise((r) => setTimeout(r, 1000));
  }
}

/** One gateway call with `token`; answers its result or throws the kernel's error. */
export async function rpcCall<T = Record<string, unknown>>(
  kernel: Pick<RunningKernel, 'baseUrl'>,
  token: string,
  method: string,
  params: Record<string, unknown> = {},
): Promise<T> {
  const res = await fetch(kernel.baseUrl + '/rpc', {
    method: 'POST',
    headers: { Authorization: 'Bearer ' + token, 'Content-Type': 'application/json' },
    body: JSON.stringify({ jsonrpc: '2.0', id: 1, method, params }),
  });
  if (res.status !== 200) throw new Error(`${method}: HTTP ${res.status}`);
  const answer = (await res.json()) as { result?: T; error?: { message: string } };
  if (answer.error) throw new Error(`${method}: ${answer.error.message}`);
  return answer.result as T;
}

/** The kernel's configuration as it stands now. */
export async function kernelConfig(kernel: RunningKernel, token: string): Promise<Record<string, unknown>> {
  return (await rpcCall<{ config: Record<string, unknown> }>(kernel, token, 'config/get')).config;
}

/**
 * Holds every answer after its next piece, or lets them go on, so that a test
 * can act while an answer surely streams however slow the machine (a kernel
 * started with TIDEWRIGHT_DEMO_TEST_SWITCHES=1; the switch takes a paired token).
 */
export async function holdAnswers(kernel: Pick<RunningKernel, 'baseUrl'>, token: string, held: boolean): Promise<void> {
  const res = await fetch(kernel.baseUrl + '/test/hold-answers', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
    body: JSON.stringify({ held }),
  });
  if (res.status !== 200) throw new Error(`hold-answers: HTTP ${res.status}`);
}

/** Chooses demo mode in the kernel's configuration, so that the model gate lets tasks run. */
export async function chooseDemoMode(kernel: RunningKernel, token: string): Promise<void> {
  await rpcCall(kernel, token, 'config/set', { patch: { demo_mode: true } });
}
