// Test fixtures: a fake gateway client and a store wired to fakes.
import { RpcError, StreamError, type ConnectionState, type RpcClient } from '@tidewright/shared/http-rpc';
import type { KernelEvent } from '@tidewright/shared/types';
import { vi } from 'vitest';
import type { KeyValueStorage } from './appearance';
import { AppStore, type StoreDeps } from './app-store';

export type Answer = unknown | ((params: Record<string, unknown>) => unknown);

export const CONFIG = {
  model: { provider: 'openai', id: 'gpt' },
  permissions: { approval_mode: 'confirm', always_allow: ['read_file'], sandbox: 'strict' },
};

export const HEALTH = { kernel_version: '1.0', providers: [], memory: { count: 0 } };

export const networkError = () => new TypeError('Failed to fetch');

/** A gateway that answers from a table; unreachable until `up()`, and it checks the token. */
export class FakeClient implements RpcClient {
  state: ConnectionState = 'idle';
  token: string;
  reachable: boolean;
  validToken: string | null;
  answers: Record<string, Answer>;
  readonly calls: Array<{ method: string; params: Record<string, unknown> }> = [];
  private readonly handlers = new Set<(event: KernelEvent) => void>();
  private readonly stateHandlers = new Set<(state: ConnectionState) => void>();
  private readonly streamErrorHandlers = new Set<(err: Error) => void>();
  readonly log: string[] = [];

  constructor(opts: { token?: string; reachable?: boolean; validToken?: string | null; answers?: Record<string, Answer> }) {
    this.token = opts.token ?? 'good';
    this.reachable = opts.reachable ?? true;
    this.validToken = opts.validToken === undefined ? 'good' : opts.validToken;
    this.answers = {
      'app/health': HEALTH,
      'config/get': { config: CONFIG },
      'session/list': { sessions: [] },
      'session/new': { session_id: 'new-1' },
      'session/prompt': { accepted: true, turn_id: 't' },
      ...opts.answers,
    };
  }

  private setState(state: ConnectionState): void {
    if (state === this.state) return;
    this.state = state;
    this.log.push(`state:${state}`);
    for (const handler of [...this.stateHandlers]) handler(state);
  }

  private tokenOk(): boolean {
    return this.validToken === null || this.token === this.validToken;
  }

  onStateChange(handler: (state: ConnectionState) => void): () => void {
    this.stateHandlers.add(handler);
    return () => this.stateHandlers.delete(handler);
  }

  subscribe(handler: (event: KernelEvent) => void): () => void {
    this.handlers.add(handler);
    return () => this.handlers.delete(handler);
  }

  onStreamError(handler: (err: Error) => void): () => void {
    this.streamErrorHandlers.add(handler);
    return () => this.streamErrorHandlers.delete(handler);
  }

  get subscriberCount(): number {
    return this.handlers.size + this.stateHandlers.size + this.streamErrorHandlers.size;
  }

  /** The stream fails as the real client's does: reconnecting, and the listeners are told. */
  dropStream(err: Error = new StreamError('SSE stream ended', 'ended')): void {
    this.log.push(`drop:${err.message}`);
    this.setState('reconnecting');
    for (const handler of [...this.streamErrorHandlers]) handler(err);
  }

  /** The client's own reconnect gets through (when the token is taken). */
  reopen(): void {
    if (!this.tokenOk()) {
      this.dropStream(new StreamError('SSE stream failed: HTTP 401', 'status', 401));
      return;
    }
    this.setState('open');
  }

  emit(event: KernelEvent): void {
    for (const handler of [...this.handlers]) handler(event);
  }

  connect = vi.fn(async (): Promise<void> => {
    this.log.push('connect');
    this.setState(this.state === 'idle' ? 'connecting' : 'reconnecting');
    await Promise.resolve();
    if (!this.reachable) throw networkError();
    if (!this.tokenOk()) {
      const refused = new StreamError('SSE stream failed: HTTP 401', 'status', 401);
      for (const handler of [...this.streamErrorHandlers]) handler(refused);
      throw refused;
    }
    this.setState('open');
  });

  disconnect = vi.fn((): void => {
    this.log.push('disconnect');
    this.setState('closed');
  });

  setToken = vi.fn((token: string): void => {
    this.token = token;
  });

  /** The gateway starts listening; the client's own reconnect then opens the stream. */
  up(): void {
    this.reachable = true;
    if (this.state !== 'closed' && this.tokenOk()) this.setState('open');
  }

  call = (async (method: string, params: Record<string, unknown> = {}) => {
    this.calls.push({ method, params });
    this.log.push(method);
    await Promise.resolve();
    if (!this.reachable) throw networkError();
    if (!this.tokenOk()) throw new RpcError('unauthorized', -32001);
    if (!(method in this.answers)) throw new RpcError('Method not found', -32601);
    const answer = this.answers[method];
    return typeof answer === 'function' ? await (answer as (p: Record<string, unknown>) => unknown)(params) : answer;
  }) as RpcClient['call'];

  methods(): string[] {
    return this.calls.map((c) => c.method);
  }

  paramsOf(method: string): Array<Record<string, unknown>> {
    return this.calls.filter((c) => c.method === method).map((c) => c.params);
  }
}

export function memoryStorage(initial: Record<string, string> = {}): KeyValueStorage & { data: Record<string, string> } {
  const data = { ...initial };
  return {
    data,
    getItem: (key) => (key in data ? data[key] : null),
    setItem: (key, value) => {
      data[key] = String(value);
    },
    removeItem: (key) => {
      delete data[key];
    },
  };
}

export interface Harness {
  store: AppStore;
  client: FakeClient;
  deps: StoreDeps & {
    saveToken: ReturnType<typeof vi.fn>;
    pairingInfo: ReturnType<typeof vi.fn>;
    pairAndConnect: ReturnType<typeof vi.fn>;
    download: ReturnType<typeof vi.fn>;
  };
  /** Runs the pending animation frame, if any. */
  frame(): void;
  now: { value: number };
}

export function makeStore(
  opts: {
    client?: FakeClient;
    inShell?: boolean;
    storedToken?: string;
    storage?: KeyValueStorage | null;
    /** The token the gateway hands out for the shell's code. */
    pairToken?: string;
  } = {},
): Harness {
  const client = opts.client ?? new FakeClient({});
  const now = { value: 1_700_000_000_000 };
  let pendingFrame: (() => void) | null = null;
  const tempClient = { disconnect: vi.fn() };
  const deps = {
    client,
    baseUrl: 'http://127.0.0.1:47820',
    storage: opts.storage ?? memoryStorage(),
    storedToken: opts.storedToken ?? client.token,
    saveToken: vi.fn(),
    isInShell: () => opts.inShell ?? false,
    pairingInfo: vi.fn(async () => '123456'),
    pairAndConnect: vi.fn(async (_url: string, code: string) => {
      await Promise.resolve();
      if (!client.reachable) throw networkError();
      if (code !== '123456') throw new RpcError('pairing failed: HTTP 403', -32010);
      return { client: tempClient, token: opts.pairToken ?? 'good' };
    }),
    download: vi.fn(),
    scheduleFrame: (callback: () => void) => {
      pendingFrame = callback;
      return () => {
        if (pendingFrame === callback) pendingFrame = null;
      };
    },
    now: () => now.value,
    random: () => 0.5,
  };
  const store = new AppStore(deps);
  return {
    store,
    client,
    deps,
    now,
    frame: () => {
      const run = pendingFrame;
      pendingFrame = null;
      run?.();
    },
  };
}
