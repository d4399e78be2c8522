// The application store without React: the state, its observers, the event
// queue and the main gateway client's start-up. The actions live in
// conversation-actions, session-actions and loaders; `AppProvider` wires it in.
import type { ConnectionState, RpcClient } from '@tidewright/shared/http-rpc';
import type { HealthResult, KernelConfig, KernelEvent, SessionSummary } from '@tidewright/shared/types';
import { loadAppearance } from './appearance';
import { conversationActions } from './conversation-actions';
import { INITIAL_CONVERSATION, type ChatItem } from './conversation-types';
import { foldEvents, type ReceivedEvent } from './fold';
import { loaders } from './loaders';
import { sessionActions } from './session-actions';
import { isObject, type StoreCore } from './store-core';
import type { AppActions, AppState, StoreData, StoreDeps } from './store-types';

export * from './store-types';
export { messageOf } from './store-core';
export { taskTitle } from './conversation-actions';

const EMPTY_ITEMS: ChatItem[] = [];
export const HEALTH_REFRESH_MS = 10_000;

/** The back-off of the start-up's retries: the event stream's own reconnect policy. */
const RETRY = { initialDelayMs: 1000, maxDelayMs: 30_000, factor: 2, jitter: 0.2 };

/**
 * True when the gateway could not be reached at all (network failure, time-out)
 * as opposed to answering with an HTTP status or a JSON-RPC error.
 */
export function isUnreachable(err: unknown): boolean {
  if (isObject(err) || err instanceof Error) {
    const e = err as { name?: unknown; code?: unknown; message?: unknown };
    if (e.name === 'RpcError') return e.code === -32003;
    if (e.name === 'SyntaxError') return false;
    if (typeof e.message === 'string' && /^SSE stream failed: HTTP \d+/.test(e.message)) return false;
  }
  return true;
}

function isUnauthorized(err: unknown): boolean {
  return isObject(err) || err instanceof Error
    ? (err as { name?: unknown; code?: unknown }).name === 'RpcError' &&
        (err as { code?: unknown }).code === -32001
    : false;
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
    tracesBySession: {},
    approvalCenterOpen: false,
    health: null,
    config: null,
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
  /** Retry waits that end early when the stream opens or the store stops. */
  private readonly wakers = new Set<() => void>();

  readonly actions: AppActions;

  constructor(readonly deps: StoreDeps) {
    this.client = deps.client;
    this.now = deps.now ?? Date.now;
    this.random = deps.random ?? Math.random;
    this.scheduleFrame = deps.scheduleFrame ?? defaultScheduleFrame;
    this.data = initialData(deps);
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
        items: (id !== null && data.itemsBySession[id]) || EMPTY_ITEMS,
        running: id !== null ? data.runningBySession[id] === true : false,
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
    this.pending.push({ event, at: this.now() });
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
    const generation = ++this.generation;
    this.teardown.push(this.client.subscribe(this.handleEvent));
    this.teardown.push(this.client.onStateChange((state) => this.onConnection(state)));
    const timer = setInterval(() => void this.refreshHealth(), HEALTH_REFRESH_MS);
    this.teardown.push(() => clearInterval(timer));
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
    for (const wake of [...this.wakers]) wake();
    this.commitEvents();
  }

  private live(generation: number): boolean {
    return this.active && this.generation === generation;
  }

  private onConnection(state: ConnectionState): void {
    const was = this.data.connection;
    this.set({ connection: state });
    if (state !== 'open' || was === 'open') return;
    for (const wake of [...this.wakers]) wake();
    void this.refreshHealth();
    const reloads = [...this.reloadOnOpen];
    this.reloadOnOpen.clear();
    for (const load of reloads) void (load === 'config' ? this.loadConfigAtStart() : this.loadSessionsAtStart());
  }

  private retryDelay(attempt: number): number {
    const base = Math.min(RETRY.maxDelayMs, RETRY.initialDelayMs * RETRY.factor ** attempt);
    return Math.round(base * (1 + (2 * this.random() - 1) * RETRY.jitter));
  }

  /** Waits one back-off step, cut short when the stream opens or the store stops. */
  private waitToRetry(attempt: number): Promise<void> {
    return new Promise((resolve) => {
      const wake = () => {
        clearTimeout(timer);
        this.wakers.delete(wake);
        resolve();
      };
      const timer = setTimeout(wake, this.retryDelay(attempt));
      this.wakers.add(wake);
    });
  }

  /**
   * Runs `step` until the gateway answers it. Resolves with its result, with
   * the answered failure, or with `stopped` when the store stopped meanwhile.
   */
  private async untilReachable<T>(
    generation: number,
    step: () => Promise<T>,
  ): Promise<{ ok: true; value: T } | { ok: false; error: unknown; stopped?: boolean }> {
    for (let attempt = 0; ; attempt += 1) {
      try {
        return { ok: true, value: await step() };
      } catch (error) {
        if (!this.live(generation)) return { ok: false, error, stopped: true };
        if (!isUnreachable(error)) return { ok: false, error };
      }
      await this.waitToRetry(attempt);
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
    // Token check: the answer is not kept.
    const check = await this.untilReachable(generation, () => this.client.call('config/get', {}));
    if (!this.live(generation)) return;
    if (!check.ok && this.deps.isInShell()) {
      await this.pairSteps(generation);
      if (!this.live(generation)) return;
    }
    await this.refreshHealth();
    if (!this.live(generation)) return;
    await this.loadConfigAtStart();
    if (!this.live(generation)) return;
    await this.loadSessionsAtStart();
  }

  /** Note a start-up load for the next open when it failed for want of a usable gateway. */
  private deferOnFailure(load: StartupLoad, err: unknown): void {
    if (isUnreachable(err) || isUnauthorized(err)) this.reloadOnOpen.add(load);
  }

  private async loadConfigAtStart(): Promise<void> {
    try {
      const answer = await this.client.call('config/get', {});
      if (isObject(answer?.config)) this.set({ config: answer.config as KernelConfig });
    } catch (err) {
      this.deferOnFailure('config', err);
    }
  }

  private async loadSessionsAtStart(): Promise<void> {
    try {
      const answer = await this.client.call('session/list', {});
      if (!Array.isArray(answer?.sessions)) return;
      const listed = answer.sessions as SessionSummary[];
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
    } catch (err) {
      this.deferOnFailure('sessions', err);
    }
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
    try {
      const health = await this.client.call('app/health', {});
      if (isObject(health)) this.set({ health: health as HealthResult });
    } catch {
      // The last answer stays.
    }
  };

  // ---------------------------------------------------------------- actions

  call(method: string, params: Record<string, unknown> = {}): Promise<unknown> {
    return this.client.call(method, params as never);
  }

  private makeActions(): AppActions {
    return {
      ...conversationActions(this),
      ...sessionActions(this),
      ...loaders(this),
      applyToken: (token) => this.applyToken(token),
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
