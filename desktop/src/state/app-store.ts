// The application store without React: the state, its observers, the event
// queue and the main gateway client's start-up, its token and its catch-up
// after a reconnect. The actions live in conversation-actions,
// session-actions and loaders; `AppProvider` wires it in.
import {
  backoffDelay,
  DEFAULT_RECONNECT,
  isRpcError,
  isStreamError,
  RPC_ERROR_CODES,
  type CallArgs,
  type ConnectionState,
  type PairingRefusal,
  type RpcClient,
} from '@tidewright/shared/http-rpc';
import type { KernelEvent, ResultOf, RpcMethod } from '@tidewright/shared/types';
import { loadAppearance } from './appearance';
import { conversationActions } from './conversation-actions';
import { INITIAL_CONVERSATION, type ChatItem } from './conversation-types';
import { foldEvents, type ReceivedEvent } from './fold';
import { historySync, type HistorySync } from './history-sync';
import { entry, keyed } from './keyed';
import { loaders } from './loaders';
import { answer as shapedAnswer, kernelEvent } from './records';
import { sessionActions } from './session-actions';
import { isObject, type StoreCore } from './store-core';
import { TokenRenewal } from './token-renewal';
import type { AppActions, AppState, StoreData, StoreDeps } from './store-types';

export * from './store-types';
export { messageOf } from './store-core';
export { taskTitle } from './conversation-actions';

const EMPTY_ITEMS: ChatItem[] = [];
export const HEALTH_REFRESH_MS = 10_000;

/**
 * True when the gateway could not be reached at all: a network failure (the
 * page's own `TypeError` from fetch), a time-out, or an event stream that
 * failed without an answer status; not when it answered with a status or an
 * error, and not for a fault in the page's own handling.
 */
export function isUnreachable(err: unknown): boolean {
  if (isRpcError(err)) return err.code === RPC_ERROR_CODES.timeout;
  if (isStreamError(err)) return err.reason !== 'status';
  return err instanceof TypeError;
}

/** The gateway refused the token: 401 on a call or on the event stream. */
export function isUnauthorized(err: unknown): boolean {
  if (isRpcError(err)) return err.code === RPC_ERROR_CODES.unauthorized;
  return isStreamError(err) && err.status === 401;
}

/** How long a pairing refused for too many wrong codes asks to wait; null for any other failure. */
function pairingLockMs(err: unknown): number | null {
  if (!isRpcError(err) || err.code !== RPC_ERROR_CODES.pairingHttp || !isObject(err.data)) return null;
  const refusal = err.data as Partial<PairingRefusal>;
  if (refusal.status !== 429) return null;
  return refusal.retryAfterMs ?? DEFAULT_RECONNECT.maxDelayMs;
}

function initialData(deps: StoreDeps): StoreData {
  return {
    ...INITIAL_CONVERSATION,
    view: 'home',
    connection: deps.client.state,
    baseUrl: deps.baseUrl,
    sessions: [],
    activeSessionId: null,
    archivedIds: [],
    groups: [],
    groupsError: null,
    settingsJump: null,
    tracesBySession: keyed(),
    approvalCenterOpen: false,
    health: null,
    config: null,
    configPending: true,
    memory: [],
    memoryTotal: 0,
    skills: [],
    skillsError: null,
    skillsLoading: false,
    skillDetail: null,
    skillDetailLoading: false,
    skillDetailError: null,
    evolution: [],
    evolutionError: null,
    appearance: loadAppearance(deps.storage),
    theme: 'light',
    paletteOpen: false,
    pairOpen: false,
  };
}

type StartupLoad = 'config' | 'sessions';

export class AppStore implements StoreCore {
  private data: StoreData;
  private view: AppState | null = null;
  private readonly listeners = new Set<() => void>();
  private readonly client: RpcClient;
  readonly now: () => number;
  private readonly random: () => number;
  private readonly scheduleFrame: (callback: () => void) => () => void;

  private pending: ReceivedEvent[] = [];
  private cancelFrame: (() => void) | null = null;

  private active = false;
  private generation = 0;
  private teardown: Array<() => void> = [];
  /** Start-up loads to repeat when the stream next opens (they found no gateway). */
  private readonly reloadOnOpen = new Set<StartupLoad>();
  /** Waits that end early when the store stops, and retry waits also when the stream opens. */
  private readonly wakers = new Set<{ wake: () => void; onOpen: boolean }>();
  /** The event stream has been open before: a later opening may have missed events. */
  private hasOpened = false;
  /** Start-up's own token check (and its pairing) is over. */
  private tokenChecked = false;
  /** Waits for start-up's configuration read, ended early when the store stops. */
  private readonly configWaits = new Set<() => void>();
  private readonly renewal: TokenRenewal;

  readonly history: HistorySync;
  readonly actions: AppActions;

  constructor(readonly deps: StoreDeps) {
    this.client = deps.client;
    this.now = deps.now ?? Date.now;
    this.random = deps.random ?? Math.random;
    this.scheduleFrame = deps.scheduleFrame ?? defaultScheduleFrame;
    this.data = initialData(deps);
    this.history = historySync(this);
    this.renewal = new TokenRenewal({
      armed: () => this.active && this.tokenChecked && this.deps.isInShell(),
      pair: () => this.pairSteps(this.generation),
      wait: async (ms) => {
        const generation = this.generation;
        await this.pause(ms, false);
        return this.live(generation);
      },
      random: this.random,
    });
    this.actions = this.makeActions();
  }

  // ------------------------------------------------------------ observation

  /** The state as it is now, queued events folded in. */
  getData(): StoreData {
    this.commitEvents();
    return this.data;
  }

  /** The value the pages see; the same object until something changes. */
  getState = (): AppState => {
    if (this.view === null) {
      const data = this.data;
      const id = data.activeSessionId;
      this.view = {
        ...data,
        ...this.actions,
        items: (id !== null && entry(data.itemsBySession, id)) || EMPTY_ITEMS,
        running: id !== null ? entry(data.runningBySession, id) === true : false,
      };
    }
    return this.view;
  };

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private commit(next: StoreData): void {
    if (next === this.data) return;
    this.data = next;
    this.view = null;
    for (const listener of [...this.listeners]) listener();
  }

  /** Applies a change to the state as it is now, queued events included. */
  update(change: (state: StoreData) => StoreData): void {
    this.flushEvents();
    this.commit(change(this.data));
  }

  set(patch: Partial<StoreData>): void {
    this.update((s) => ({ ...s, ...patch }));
  }

  // ----------------------------------------------------------------- events

  /** Queues a kernel event; queued events are folded together once per frame. */
  handleEvent = (event: KernelEvent): void => {
    this.pending.push({ event: kernelEvent(event), at: this.now() });
    if (!this.cancelFrame) {
      this.cancelFrame = this.scheduleFrame(() => {
        this.cancelFrame = null;
        this.commitEvents();
      });
    }
  };

  private takePending(): ReceivedEvent[] {
    const batch = this.pending;
    this.pending = [];
    if (this.cancelFrame) {
      this.cancelFrame();
      this.cancelFrame = null;
    }
    return batch;
  }

  /** Folds queued events into `data` without notifying (a change follows). */
  private flushEvents(): void {
    if (this.pending.length === 0) return;
    const next = foldEvents(this.data, this.takePending());
    if (next !== this.data) {
      this.data = next;
      this.view = null;
    }
  }

  /** Folds queued events and notifies. */
  commitEvents(): void {
    if (this.pending.length === 0) return;
    const before = this.data;
    this.flushEvents();
    if (this.data !== before) for (const listener of [...this.listeners]) listener();
  }

  // --------------------------------------------------------------- start-up

  /** Mount: subscriptions, health refresh, first-run pairing and the start-up sequence. */
  start(): void {
    if (this.active) return;
    this.active = true;
    this.tokenChecked = false;
    if (this.data.config === null && !this.data.configPending) this.set({ configPending: true });
    const generation = ++this.generation;
    this.teardown.push(this.client.subscribe(this.handleEvent));
    this.teardown.push(this.client.onStateChange((state) => this.onConnection(state)));
    const offStreamError = this.client.onStreamError?.((err) => {
      if (isUnauthorized(err)) this.renewal.refused();
    });
    if (offStreamError) this.teardown.push(offStreamError);
    const timer = setInterval(() => void this.refreshHealth(), HEALTH_REFRESH_MS);
    this.teardown.push(() => clearInterval(timer));
    this.teardown.push(() => this.renewal.close());
    if (this.deps.isInShell() && !this.deps.storedToken) void this.pairSteps(generation);
    void this.startup(generation);
  }

  /** Unmount: subscriptions end, waits are cut short and the client is disconnected. */
  stop(): void {
    if (!this.active) return;
    this.active = false;
    this.generation += 1;
    this.client.disconnect();
    for (const end of this.teardown.splice(0)) end();
    for (const waiter of [...this.wakers]) waiter.wake();
    for (const done of [...this.configWaits]) done();
    this.commitEvents();
  }

  private live(generation: number): boolean {
    return this.active && this.generation === generation;
  }

  private onConnection(state: ConnectionState): void {
    const was = this.data.connection;
    this.set({ connection: state });
    if (state !== 'open' || was === 'open') return;
    this.renewal.accepted();
    for (const waiter of [...this.wakers]) if (waiter.onOpen) waiter.wake();
    void this.refreshHealth();
    const reloads = [...this.reloadOnOpen];
    this.reloadOnOpen.clear();
    for (const load of reloads) void (load === 'config' ? this.loadConfigAtStart() : this.loadSessionsAtStart());
    // The kernel keeps no backlog: what it sent while the stream was down is read back.
    if (this.hasOpened) void this.history.catchUp();
    this.hasOpened = true;
  }

  /** Waits `ms`, cut short when the store stops, and with `onOpen` also when the stream opens. */
  private pause(ms: number, onOpen: boolean): Promise<void> {
    return new Promise((resolve) => {
      const waiter = {
        onOpen,
        wake: () => {
          clearTimeout(timer);
          this.wakers.delete(waiter);
          resolve();
        },
      };
      const timer = setTimeout(waiter.wake, ms);
      this.wakers.add(waiter);
    });
  }

  /**
   * Runs `step` until the gateway answers it, waiting the back-off between
   * attempts (and a locked pairing's own time). Resolves with its result, with
   * the answered failure, or with `stopped` when the store stopped meanwhile.
   */
  private async untilReachable<T>(
    generation: number,
    step: () => Promise<T>,
  ): Promise<{ ok: true; value: T } | { ok: false; error: unknown; stopped?: boolean }> {
    for (let attempt = 0; ; attempt += 1) {
      let wait: Promise<void>;
      try {
        return { ok: true, value: await step() };
      } catch (error) {
        if (!this.live(generation)) return { ok: false, error, stopped: true };
        const lockMs = pairingLockMs(error);
        if (lockMs !== null) wait = this.pause(lockMs, false);
        else if (isUnreachable(error)) wait = this.pause(backoffDelay(DEFAULT_RECONNECT, attempt, this.random), true);
        else return { ok: false, error };
      }
      await wait;
      if (!this.live(generation)) return { ok: false, error: null, stopped: true };
    }
  }

  private async startup(generation: number): Promise<void> {
    try {
      await this.client.connect();
    } catch {
      // The connection state shows it; the client keeps reconnecting by itself.
    }
    if (!this.live(generation)) return;
    // The token check reads the configuration: an answer both proves the token
    // and is the kernel's configuration, so the model gate decides on it at once.
    const check = await this.untilReachable(generation, () => this.call('config/get'));
    if (!this.live(generation)) return;
    if (check.ok) this.takeStartupConfig(check.value);
    else if (this.deps.isInShell()) {
      await this.pairSteps(generation);
      if (!this.live(generation)) return;
    }
    this.tokenChecked = true;
    await this.refreshHealth();
    if (!this.live(generation)) return;
    // Read again only when the check could not give it (a refused token, now perhaps paired).
    if (!check.ok) await this.loadConfigAtStart();
    if (!this.live(generation)) return;
    await this.loadSessionsAtStart();
  }

  /** Start-up's configuration answer; whatever it held, the read has settled. */
  private takeStartupConfig(answer: ResultOf<'config/get'>): void {
    const config = answer?.config;
    this.update((s) => ({ ...s, config: config ?? s.config, configPending: false }));
  }

  private configDecided(): boolean {
    return !this.active || !this.data.configPending || this.data.config !== null;
  }

  configSettled = (): Promise<void> => {
    if (this.configDecided()) return Promise.resolve();
    return new Promise((resolve) => {
      const done = () => {
        off();
        this.configWaits.delete(done);
        resolve();
      };
      const off = this.subscribe(() => {
        if (this.configDecided()) done();
      });
      this.configWaits.add(done);
    });
  };

  /** Note a start-up load for the next open when it failed for want of a usable gateway. */
  private deferOnFailure(load: StartupLoad, err: unknown): void {
    if (isUnreachable(err) || isUnauthorized(err)) this.reloadOnOpen.add(load);
  }

  private async loadConfigAtStart(): Promise<void> {
    let answer: ResultOf<'config/get'>;
    try {
      answer = await this.call('config/get');
    } catch (err) {
      this.deferOnFailure('config', err);
      // Nothing more is asked for now: work that waited for it is decided without it.
      if (this.data.configPending) this.set({ configPending: false });
      return;
    }
    this.takeStartupConfig(answer);
  }

  private async loadSessionsAtStart(): Promise<void> {
    let answer: ResultOf<'session/list'>;
    try {
      answer = await this.call('session/list');
    } catch (err) {
      this.deferOnFailure('sessions', err);
      return;
    }
    const listed = answer.sessions;
    if (!listed) return;
    this.update((s) => {
      // Sessions made here before the answer (a task, a branch) stay listed.
      const known = new Set(listed.map((x) => x.session_id));
      const sessions = [...s.sessions.filter((x) => !known.has(x.session_id)), ...listed];
      return {
        ...s,
        sessions,
        activeSessionId:
          s.activeSessionId === null && listed.length > 0 ? listed[0].session_id : s.activeSessionId,
      };
    });
  }

  /** Pairing with the shell's code; every failure ends it silently (the pairing panel remains). */
  private async pairSteps(generation: number): Promise<void> {
    let code: string;
    try {
      code = String(await this.deps.pairingInfo());
    } catch {
      return;
    }
    if (!this.live(generation)) return;
    const paired = await this.untilReachable(generation, () =>
      this.deps.pairAndConnect(this.deps.baseUrl, code),
    );
    if (!paired.ok) return;
    try {
      paired.value.client.disconnect();
    } catch {
      // The temporary client only proved the token.
    }
    if (!this.live(generation)) return;
    await this.applyToken(paired.value.token);
  }

  applyToken = async (token: string): Promise<void> => {
    this.deps.saveToken(token);
    this.client.setToken?.(token);
    this.client.disconnect();
    try {
      await this.client.connect();
    } catch {
      // Shown by the connection state; the client retries by itself.
    }
    await this.refreshHealth();
  };

  refreshHealth = async (): Promise<void> => {
    let health: ResultOf<'app/health'>;
    try {
      health = await this.call('app/health');
    } catch {
      return; // The last answer stays.
    }
    this.set({ health });
  };

  // ---------------------------------------------------------------- actions

  repairing(): boolean {
    return this.renewal.renewing;
  }

  afterRepair(): Promise<boolean> {
    return this.renewal.settled();
  }

  /** Every answer enters the store in the protocol's types (records). */
  call<M extends RpcMethod>(method: M, ...args: CallArgs<M>): Promise<ResultOf<M>> {
    return this.watchToken(this.client.call(method, ...args)).then((v) => shapedAnswer(method, v) as ResultOf<M>);
  }

  callAny(method: string, params: Record<string, unknown>): Promise<unknown> {
    return this.watchToken(this.client.call(method, params)).then((v) => shapedAnswer(method, v));
  }

  /** Every answer tells whether the gateway still takes the token. */
  private watchToken<T>(answer: Promise<T>): Promise<T> {
    return answer.then(
      (result) => {
        this.renewal.accepted();
        return result;
      },
      (err: unknown) => {
        if (isUnauthorized(err)) this.renewal.refused();
        throw err;
      },
    );
  }

  private makeActions(): AppActions {
    return {
      ...conversationActions(this, this.history),
      ...sessionActions(this, this.history),
      ...loaders(this),
      applyToken: (token) => this.applyToken(token),
      configSettled: () => this.configSettled(),
      refreshHealth: () => this.refreshHealth(),
    };
  }
}

function defaultScheduleFrame(callback: () => void): () => void {
  if (typeof requestAnimationFrame === 'function') {
    // A hidden page gets no frames; the timer keeps the state from falling far behind.
    const fallback = setTimeout(() => {
      cancelAnimationFrame(handle);
      callback();
    }, 250);
    const handle = requestAnimationFrame(() => {
      clearTimeout(fallback);
      callback();
    });
    return () => {
      cancelAnimationFrame(handle);
      clearTimeout(fallback);
    };
  }
  const timer = setTimeout(callback, 0);
  return () => clearTimeout(timer);
}
