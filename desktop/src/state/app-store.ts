// The application store without React: the state, the main gateway client's
// start-up, and every action. `AppProvider` (store.tsx) only wires it in.
import type {
  ConnectionState,
  RpcClient,
} from '@tidewright/shared/http-rpc';
import type {
  EvolutionEvent,
  GroupInfo,
  HealthResult,
  HistoryMessage,
  KernelConfig,
  KernelEvent,
  MemoryItem,
  MemoryType,
  SessionSummary,
  SkillDetail,
  SkillInfo,
  TraceEvent,
} from '@tidewright/shared/types';
import {
  loadAppearance,
  saveAppearance,
  type AppearancePrefs,
  type KeyValueStorage,
} from './appearance';
import * as conv from './conversation';
import {
  INITIAL_CONVERSATION,
  type ApprovalDecision,
  type ChatItem,
  type ConversationState,
} from './conversation-types';
import { foldEvents, type ReceivedEvent } from './fold';

export type ViewName =
  | 'home'
  | 'console'
  | 'chat'
  | 'groups'
  | 'agents'
  | 'skills'
  | 'schedule'
  | 'runs'
  | 'remote'
  | 'memory'
  | 'settings'
  | 'user';

export type Theme = 'dark' | 'light';

export type RpcCallResult = { ok: true; result: unknown } | { ok: false; error: string };

export interface NewMemory {
  type: MemoryType;
  content: string;
  summary?: string;
  source?: string;
  confidence?: number;
}

export type MemoryPatch = Partial<Pick<MemoryItem, 'content' | 'summary' | 'source' | 'confidence'>>;

export interface GroupPatch {
  name?: string;
  session_ids?: string[];
}

/** Everything the store holds; `AppState` adds the derived fields and the actions. */
export interface StoreData extends ConversationState {
  view: ViewName;
  connection: ConnectionState;
  baseUrl: string;
  sessions: SessionSummary[];
  activeSessionId: string | null;
  archivedIds: string[];
  groups: GroupInfo[];
  groupsError: string | null;
  settingsJump: string | null;
  tracesBySession: Record<string, TraceEvent[]>;
  approvalCenterOpen: boolean;
  health: HealthResult | null;
  config: KernelConfig | null;
  memory: MemoryItem[];
  memoryTotal: number;
  skills: SkillInfo[];
  skillsError: string | null;
  skillsLoading: boolean;
  skillDetail: SkillDetail | null;
  skillDetailLoading: boolean;
  evolution: EvolutionEvent[];
  evolutionError: string | null;
  appearance: AppearancePrefs;
  theme: Theme;
  paletteOpen: boolean;
  pairOpen: boolean;
}

export interface AppActions {
  setView(view: ViewName): void;
  selectSession(sessionId: string): void;
  newSession(): void;
  renameSession(sessionId: string, title: string): void;
  deleteSession(sessionId: string): void;
  archiveSession(sessionId: string): void;
  unarchiveSession(sessionId: string): void;
  pinSession(sessionId: string): void;
  exportSession(sessionId: string, title: string): void;
  clearSessionMessages(sessionId: string): void;
  branchSession(sessionId: string, title: string): void;
  send(text: string): Promise<void>;
  /** Resolves to whether the session was created (the page keeps the text when not). */
  runTask(text: string, options?: { navigate?: boolean }): Promise<boolean>;
  interrupt(): Promise<void>;
  interruptSession(sessionId: string): Promise<void>;
  toggleToolCard(callId: string): void;
  togglePlan(itemId: string): void;
  togglePlanStep(itemId: string, stepIndex: number): void;
  respondApproval(callId: string, decision: ApprovalDecision, note?: string): Promise<void>;
  loadGroups(): Promise<void>;
  createGroup(name: string, sessionIds: string[]): Promise<GroupInfo | null>;
  updateGroup(groupId: string, patch: GroupPatch): Promise<GroupInfo | null>;
  deleteGroup(groupId: string): Promise<boolean>;
  roundtable(groupId: string, task: string): Promise<string[] | null>;
  setSettingsJump(tab: string | null): void;
  rpcCall(method: string, params?: Record<string, unknown>): Promise<RpcCallResult>;
  loadTraces(sessionId: string): Promise<void>;
  setApprovalCenterOpen(open: boolean): void;
  /** Resolves to whether the kernel took the patch; never throws. */
  saveConfig(patch: Record<string, unknown>): Promise<boolean>;
  loadMemory(type?: MemoryType, query?: string): Promise<void>;
  addMemory(item: NewMemory): Promise<void>;
  updateMemory(id: number, patch: MemoryPatch): Promise<void>;
  deleteMemory(id: number): Promise<void>;
  loadSkills(): Promise<void>;
  setSkillEnabled(skillId: string, enabled: boolean): Promise<void>;
  openSkill(skillId: string): Promise<void>;
  closeSkill(): void;
  loadEvolution(): Promise<void>;
  setAppearance(patch: Partial<AppearancePrefs>): void;
  toggleTheme(): void;
  setPaletteOpen(open: boolean): void;
  setPairOpen(open: boolean): void;
  applyToken(token: string): Promise<void>;
  /** Refreshes `health`; a failure keeps the last answer. */
  refreshHealth(): Promise<void>;
}

/** The store as the pages see it. */
export interface AppState extends StoreData, AppActions {
  /** The active session's transcript. */
  items: ChatItem[];
  /** The active session's running flag. */
  running: boolean;
}

/** What the store needs from the outside world; tests pass fakes. */
export interface StoreDeps {
  client: RpcClient;
  baseUrl: string;
  storage?: KeyValueStorage | null;
  /** The token stored at start ("" when none). */
  storedToken: string;
  saveToken(token: string): void;
  isInShell(): boolean;
  /** The shell's `pairing_info` command: the six-digit pairing code. */
  pairingInfo(): Promise<string>;
  pairAndConnect(url: string, code: string): Promise<{ client: { disconnect(): void }; token: string }>;
  /** Offers a text as a file download. */
  download(text: string, fileName: string, mimeType: string): void;
  /** Runs `callback` before the next paint; answers a cancel function. */
  scheduleFrame?(callback: () => void): () => void;
  now?(): number;
  random?(): number;
}

const EMPTY_ITEMS: ChatItem[] = [];
export const HEALTH_REFRESH_MS = 10_000;
const HISTORY_LIMIT = 200;
const LIST_LIMIT = 100;

/** The back-off of the start-up's retries: the event stream's own reconnect policy. */
const RETRY = { initialDelayMs: 1000, maxDelayMs: 30_000, factor: 2, jitter: 0.2 };

const FALLBACK = {
  groupsList: '内核未提供圆桌小组（groups/* 契约开发中）',
  groupsCreate: '内核未提供 groups/create（契约开发中）',
  groupsUpdate: '内核未提供 groups/update（契约开发中）',
  groupsDelete: '内核未提供 groups/delete（契约开发中）',
  groupsRoundtable: '内核未提供 groups/roundtable（契约开发中）',
  skills: '内核未提供技能数据',
  skillSwitch: '技能开关失败',
  skillDetail: '技能详情不可用',
  evolution: '内核未提供进化事件',
};

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function listOf<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value as T[]) : [];
}

/** A failure's own message; "" when it carries none. */
export function messageOf(err: unknown): string {
  if (err instanceof Error) return err.message;
  if (typeof err === 'string') return err;
  if (isObject(err) && typeof err.message === 'string') return err.message;
  return '';
}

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

/** First line of the task, cut to 24 UTF-16 units without splitting a surrogate pair. */
export function taskTitle(trimmed: string): string {
  const newline = trimmed.indexOf('\n');
  const line = newline >= 0 ? trimmed.slice(0, newline) : trimmed;
  let cut = line.slice(0, 24);
  const lastCode = cut.charCodeAt(cut.length - 1);
  if (cut.length === 24 && line.length > 24 && lastCode >= 0xd800 && lastCode <= 0xdbff) {
    cut = cut.slice(0, -1);
  }
  return cut;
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
    evolution: [],
    evolutionError: null,
    appearance: loadAppearance(deps.storage),
    theme: 'light',
    paletteOpen: false,
    pairOpen: false,
  };
}

type StartupLoad = 'config' | 'sessions';

export class AppStore {
  private data: StoreData;
  private view: AppState | null = null;
  private readonly listeners = new Set<() => void>();
  private readonly client: RpcClient;
  private readonly now: () => number;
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

  private skillDetailRequest = 0;
  private memoryRequest = 0;
  private readonly skillSwitches = new Map<string, number>();
  private switchCounter = 0;

  readonly actions: AppActions;

  constructor(private readonly deps: StoreDeps) {
    this.client = deps.client;
    this.now = deps.now ?? Date.now;
    this.random = deps.random ?? Math.random;
    this.scheduleFrame = deps.scheduleFrame ?? defaultScheduleFrame;
    this.data = initialData(deps);
    this.actions = this.makeActions();
  }

  // ------------------------------------------------------------ observation

  getData(): StoreData {
    this.flushEvents();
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
  private update(change: (state: StoreData) => StoreData): void {
    this.flushEvents();
    this.commit(change(this.data));
  }

  private set(patch: Partial<StoreData>): void {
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
      const sessions = answer.sessions as SessionSummary[];
      this.update((s) => ({
        ...s,
        sessions,
        activeSessionId:
          s.activeSessionId === null && sessions.length > 0 ? sessions[0].session_id : s.activeSessionId,
      }));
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

  private async call(method: string, params: Record<string, unknown> = {}): Promise<unknown> {
    return this.client.call(method, params as never);
  }

  private makeActions(): AppActions {
    const store = this;
    const now = () => this.now();

    const sendTo = async (sessionId: string, text: string): Promise<void> => {
      if (!sessionId || text.trim() === '') return;
      store.update((s) => conv.promptSent(s, sessionId, text, now()));
      try {
        await store.call('session/prompt', { session_id: sessionId, text });
      } catch (err) {
        const message = messageOf(err) || String(err);
        store.update((s) => conv.promptRefused(s, sessionId, message, now()));
      }
    };

    const fireAndForget = (method: string, params: Record<string, unknown>) => {
      store.call(method, params).catch(() => {
        // Local edits stand even when the kernel refuses them.
      });
    };

    /** The configuration as held, else as the kernel gives it now; null when neither. */
    const ensureConfig = async (): Promise<KernelConfig | null> => {
      const held = store.getData().config;
      if (held) return held;
      try {
        const answer = (await store.call('config/get')) as { config?: unknown } | undefined;
        if (!isObject(answer?.config)) return null;
        const loaded = answer.config as KernelConfig;
        store.update((s) => (s.config ? s : { ...s, config: loaded }));
        return store.data.config;
      } catch {
        return null;
      }
    };

    const writeConfig = async (patch: Record<string, unknown>): Promise<boolean> => {
      try {
        const answer = (await store.call('config/set', { patch })) as { config?: unknown } | undefined;
        if (isObject(answer?.config)) store.set({ config: answer.config as KernelConfig });
        return true;
      } catch {
        return false;
      }
    };

    const loadMemory = async (type?: MemoryType, query?: string): Promise<void> => {
      const request = ++store.memoryRequest;
      try {
        if (query !== undefined && query.trim() !== '') {
          const params: Record<string, unknown> = { query, limit: LIST_LIMIT };
          if (type !== undefined) params.type = type;
          const answer = (await store.call('memory/search', params)) as { items?: unknown } | undefined;
          if (request !== store.memoryRequest) return;
          const items = listOf<MemoryItem>(answer?.items);
          store.set({ memory: items, memoryTotal: items.length });
        } else {
          const params: Record<string, unknown> = {};
          if (type !== undefined) params.type = type;
          params.limit = LIST_LIMIT;
          params.offset = 0;
          const answer = (await store.call('memory/list', params)) as
            | { items?: unknown; total?: unknown }
            | undefined;
          if (request !== store.memoryRequest) return;
          const items = listOf<MemoryItem>(answer?.items);
          const total = typeof answer?.total === 'number' ? answer.total : items.length;
          store.set({ memory: items, memoryTotal: total });
        }
      } catch {
        // The last list stays.
      }
    };

    return {
      setView: (view) => store.set({ view }),

      selectSession: (sessionId) => {
        let hydrate = false;
        store.update((s) => {
          const current = s.itemsBySession[sessionId];
          hydrate = !current || current.length === 0;
          return {
            ...s,
            activeSessionId: sessionId,
            view: 'chat',
            itemsBySession: current ? s.itemsBySession : { ...s.itemsBySession, [sessionId]: [] },
          };
        });
        if (!hydrate) return;
        store
          .call('session/history', { session_id: sessionId, limit: HISTORY_LIMIT })
          .then((answer) => {
            const messages = listOf<HistoryMessage>((answer as { messages?: unknown } | undefined)?.messages);
            store.update((s) => conv.hydrateHistory(s, sessionId, messages, now()));
          })
          .catch(() => {
            // The transcript stays empty; selecting it again asks again.
          });
      },

      newSession: () => store.set({ view: 'home' }),

      renameSession: (sessionId, title) => {
        const trimmed = title.trim();
        if (trimmed === '') return;
        store.update((s) => ({
          ...s,
          sessions: s.sessions.map((x) => (x.session_id === sessionId ? { ...x, title: trimmed } : x)),
        }));
        fireAndForget('session/update', { session_id: sessionId, title: trimmed });
      },

      deleteSession: (sessionId) => {
        store.update((s) => ({
          ...s,
          sessions: s.sessions.filter((x) => x.session_id !== sessionId),
          archivedIds: s.archivedIds.filter((id) => id !== sessionId),
          activeSessionId: s.activeSessionId === sessionId ? null : s.activeSessionId,
        }));
        fireAndForget('session/delete', { session_id: sessionId });
      },

      archiveSession: (sessionId) => {
        store.update((s) =>
          s.archivedIds.includes(sessionId) ? s : { ...s, archivedIds: [...s.archivedIds, sessionId] },
        );
        fireAndForget('session/update', { session_id: sessionId, archived: true });
      },

      unarchiveSession: (sessionId) => {
        store.update((s) =>
          s.archivedIds.includes(sessionId)
            ? { ...s, archivedIds: s.archivedIds.filter((id) => id !== sessionId) }
            : s,
        );
        fireAndForget('session/update', { session_id: sessionId, archived: false });
      },

      pinSession: (sessionId) => {
        store.update((s) => {
          const index = s.sessions.findIndex((x) => x.session_id === sessionId);
          if (index <= 0) return s;
          const sessions = s.sessions.slice();
          const [pinned] = sessions.splice(index, 1);
          return { ...s, sessions: [pinned, ...sessions] };
        });
      },

      exportSession: (sessionId, title) => {
        const items = store.getData().itemsBySession[sessionId] ?? [];
        store.deps.download(
          conv.exportMarkdown(items, title),
          conv.exportFileName(title),
          'text/markdown;charset=utf-8',
        );
      },

      clearSessionMessages: (sessionId) => store.update((s) => conv.clearSessionMessages(s, sessionId)),

      branchSession: (sessionId, title) => {
        const at = now();
        store.update((s) => {
          const source = s.sessions.find((x) => x.session_id === sessionId);
          const id = `mock-session-${at}`;
          const summary: SessionSummary = {
            session_id: id,
            title: `${title || source?.title || '会话'}（分支）`,
            created_at: new Date(at).toISOString(),
            message_count: source?.message_count ?? 0,
          };
          const copied = conv.copyTranscript(s, sessionId, id);
          return { ...copied, sessions: [summary, ...s.sessions], activeSessionId: id, view: 'chat' };
        });
      },

      send: async (text) => {
        const sessionId = store.getData().activeSessionId;
        if (sessionId === null) return;
        await sendTo(sessionId, text);
      },

      runTask: async (text, options) => {
        const trimmed = text.trim();
        if (trimmed === '') return false;
        const title = taskTitle(trimmed);
        let sessionId: string;
        try {
          const answer = (await store.call('session/new', { title })) as { session_id?: unknown } | undefined;
          if (typeof answer?.session_id !== 'string' || answer.session_id === '') return false;
          sessionId = answer.session_id;
        } catch {
          return false;
        }
        const summary: SessionSummary = {
          session_id: sessionId,
          title,
          created_at: new Date(now()).toISOString(),
          message_count: 0,
        };
        store.update((s) => ({
          ...s,
          sessions: [summary, ...s.sessions],
          activeSessionId: sessionId,
          view: options?.navigate ? 'chat' : s.view,
        }));
        await sendTo(sessionId, trimmed);
        return true;
      },

      interrupt: async () => {
        const sessionId = store.getData().activeSessionId;
        if (sessionId === null) return;
        try {
          await store.call('session/interrupt', { session_id: sessionId });
        } catch {
          // The turn's own closing event ends it.
        }
      },

      interruptSession: async (sessionId) => {
        try {
          await store.call('session/interrupt', { session_id: sessionId });
          store.update((s) => conv.unqueue(s, sessionId));
        } catch {
          // Nothing changes.
        }
      },

      toggleToolCard: (callId) => store.update((s) => conv.toggleToolCard(s, callId)),
      togglePlan: (itemId) => store.update((s) => conv.togglePlan(s, itemId)),
      togglePlanStep: (itemId, stepIndex) => store.update((s) => conv.togglePlanStep(s, itemId, stepIndex)),

      respondApproval: async (callId, decision, note) => {
        const found = store.getData().approvals.find((a) => a.call_id === callId);
        store.update((s) =>
          s.approvals.some((a) => a.call_id === callId)
            ? { ...s, approvals: s.approvals.filter((a) => a.call_id !== callId) }
            : s,
        );
        const params: Record<string, unknown> = { call_id: callId, approved: decision !== 'deny' };
        if (note) params.note = note;
        try {
          await store.call('approval/respond', params);
        } catch {
          // The approval stays answered here; the kernel decides on its own time-out.
        }
        if (decision !== 'always' || !found) return;
        // Without the kernel's permissions a patch would replace them whole.
        const config = await ensureConfig();
        if (!config) return;
        const permissions = isObject(config.permissions) ? config.permissions : {};
        const allowed = Array.isArray(permissions.always_allow) ? (permissions.always_allow as unknown[]) : [];
        if (allowed.includes(found.tool)) return;
        await writeConfig({ permissions: { ...permissions, always_allow: [...allowed, found.tool] } });
      },

      loadGroups: async () => {
        try {
          const answer = (await store.call('groups/list')) as { groups?: unknown } | undefined;
          store.set({ groups: listOf<GroupInfo>(answer?.groups), groupsError: null });
        } catch (err) {
          store.set({ groups: [], groupsError: messageOf(err) || FALLBACK.groupsList });
        }
      },

      createGroup: async (name, sessionIds) => {
        try {
          const answer = (await store.call('groups/create', { name, session_ids: sessionIds })) as
            | { group?: unknown }
            | undefined;
          if (!isObject(answer?.group)) return null;
          const group = answer.group as GroupInfo;
          store.update((s) => ({ ...s, groups: [group, ...s.groups], groupsError: null }));
          return group;
        } catch (err) {
          store.set({ groupsError: messageOf(err) || FALLBACK.groupsCreate });
          return null;
        }
      },

      updateGroup: async (groupId, patch) => {
        const params: Record<string, unknown> = { id: groupId };
        if (patch.name !== undefined) params.name = patch.name;
        if (patch.session_ids !== undefined) params.session_ids = patch.session_ids;
        try {
          const answer = (await store.call('groups/update', params)) as { group?: unknown } | undefined;
          if (!isObject(answer?.group)) return null;
          const group = answer.group as GroupInfo;
          store.update((s) => ({
            ...s,
            groups: s.groups.map((g) => (g.id === groupId ? group : g)),
            groupsError: null,
          }));
          return group;
        } catch (err) {
          store.set({ groupsError: messageOf(err) || FALLBACK.groupsUpdate });
          return null;
        }
      },

      deleteGroup: async (groupId) => {
        try {
          await store.call('groups/delete', { id: groupId });
          store.update((s) => ({ ...s, groups: s.groups.filter((g) => g.id !== groupId), groupsError: null }));
          return true;
        } catch (err) {
          store.set({ groupsError: messageOf(err) || FALLBACK.groupsDelete });
          return false;
        }
      },

      roundtable: async (groupId, task) => {
        try {
          const answer = (await store.call('groups/roundtable', { group_id: groupId, task })) as
            | { turn_ids?: unknown }
            | undefined;
          store.set({ groupsError: null });
          return listOf<string>(answer?.turn_ids);
        } catch (err) {
          store.set({ groupsError: messageOf(err) || FALLBACK.groupsRoundtable });
          return null;
        }
      },

      setSettingsJump: (tab) => store.set({ settingsJump: tab }),

      rpcCall: async (method, params) => {
        try {
          return { ok: true, result: await store.call(method, params ?? {}) };
        } catch (err) {
          return { ok: false, error: messageOf(err) };
        }
      },

      loadTraces: async (sessionId) => {
        try {
          const answer = (await store.call('trace/list', { session_id: sessionId, limit: HISTORY_LIMIT })) as
            | { events?: unknown }
            | undefined;
          const events = listOf<TraceEvent>(answer?.events);
          store.update((s) => ({ ...s, tracesBySession: { ...s.tracesBySession, [sessionId]: events } }));
        } catch {
          store.update((s) =>
            s.tracesBySession[sessionId]
              ? s
              : { ...s, tracesBySession: { ...s.tracesBySession, [sessionId]: [] } },
          );
        }
      },

      setApprovalCenterOpen: (open) => store.set({ approvalCenterOpen: open }),

      saveConfig: async (patch) => {
        let toSend = patch;
        if (!store.getData().config && isObject(patch.permissions)) {
          // A permissions value built while no configuration was held lacks the
          // kernel's other members; lay it over the kernel's own first.
          const config = await ensureConfig();
          if (!config) return false;
          const base = isObject(config.permissions) ? config.permissions : {};
          toSend = { ...patch, permissions: { ...base, ...patch.permissions } };
        }
        return writeConfig(toSend);
      },

      loadMemory,

      addMemory: async (item) => {
        const params: Record<string, unknown> = { type: item.type, content: item.content };
        for (const key of ['summary', 'source', 'confidence'] as const) {
          if (item[key] !== undefined) params[key] = item[key];
        }
        try {
          await store.call('memory/put', params);
        } catch {
          return;
        }
        await loadMemory(item.type);
      },

      updateMemory: async (id, patch) => {
        const old = store.getData().memory.find((m) => m.id === id);
        if (!old) return;
        const params = {
          type: old.type,
          content: patch.content !== undefined ? patch.content : old.content,
          summary: patch.summary !== undefined ? patch.summary : old.summary,
          source: patch.source !== undefined ? patch.source : old.source,
          confidence: patch.confidence !== undefined ? patch.confidence : old.confidence,
        };
        try {
          await store.call('memory/put', params);
          await store.call('memory/forget', { id });
        } catch {
          return;
        }
        await loadMemory();
      },

      deleteMemory: async (id) => {
        try {
          await store.call('memory/forget', { id });
        } catch {
          return;
        }
        await loadMemory();
      },

      loadSkills: async () => {
        store.set({ skillsLoading: true, skillsError: null });
        try {
          const answer = (await store.call('skills/list')) as { skills?: unknown } | undefined;
          store.set({ skills: listOf<SkillInfo>(answer?.skills), skillsLoading: false });
        } catch (err) {
          store.set({ skills: [], skillsError: messageOf(err) || FALLBACK.skills, skillsLoading: false });
        }
      },

      setSkillEnabled: async (skillId, enabled) => {
        const switchId = ++store.switchCounter;
        store.skillSwitches.set(skillId, switchId);
        const before = store.getData().skills.find((x) => x.id === skillId);
        const hadEnabled = before !== undefined && 'enabled' in before;
        const previous = before?.enabled;
        const latest = () => store.skillSwitches.get(skillId) === switchId;
        store.update((s) => ({
          ...s,
          skills: s.skills.map((x) => (x.id === skillId ? { ...x, enabled } : x)),
        }));
        try {
          const answer = (await store.call('skills/set_enabled', { id: skillId, enabled })) as
            | { skill?: unknown }
            | undefined;
          if (latest()) store.skillSwitches.delete(skillId);
          if (!isObject(answer?.skill)) return;
          const fromKernel = answer.skill as SkillInfo;
          store.update((s) => ({
            ...s,
            // The listed entry's own fields win, its (optimistic) `enabled` included.
            skills: s.skills.map((x) =>
              x.id === skillId ? { ...fromKernel, ...x } : x,
            ),
          }));
        } catch (err) {
          if (!latest()) return;
          store.skillSwitches.delete(skillId);
          store.update((s) => ({
            ...s,
            skillsError: messageOf(err) || FALLBACK.skillSwitch,
            skills: s.skills.map((x) => {
              if (x.id !== skillId) return x;
              const restored = { ...x };
              if (hadEnabled) restored.enabled = previous;
              else delete restored.enabled;
              return restored;
            }),
          }));
        }
      },

      openSkill: async (skillId) => {
        const request = ++store.skillDetailRequest;
        store.set({ skillDetailLoading: true, skillDetail: null });
        try {
          const detail = (await store.call('skills/get', { id: skillId })) as SkillDetail;
          if (request !== store.skillDetailRequest) return;
          store.set({ skillDetail: isObject(detail) ? detail : null, skillDetailLoading: false });
        } catch (err) {
          if (request !== store.skillDetailRequest) return;
          store.set({ skillsError: messageOf(err) || FALLBACK.skillDetail, skillDetailLoading: false });
        }
      },

      closeSkill: () => {
        // A detail still on its way must not reopen the drawer.
        store.skillDetailRequest += 1;
        store.set({ skillDetail: null, skillDetailLoading: false });
      },

      loadEvolution: async () => {
        store.set({ evolutionError: null });
        try {
          const answer = (await store.call('evolution/list', { limit: LIST_LIMIT })) as
            | { events?: unknown }
            | undefined;
          store.set({ evolution: listOf<EvolutionEvent>(answer?.events) });
        } catch (err) {
          store.set({ evolution: [], evolutionError: messageOf(err) || FALLBACK.evolution });
        }
      },

      setAppearance: (patch) => {
        const appearance = { ...store.getData().appearance, ...patch };
        saveAppearance(store.deps.storage, appearance);
        store.set({ appearance });
      },

      toggleTheme: () => store.update((s) => ({ ...s, theme: s.theme === 'dark' ? 'light' : 'dark' })),
      setPaletteOpen: (open) => store.set({ paletteOpen: open }),
      setPairOpen: (open) => store.set({ pairOpen: open }),
      applyToken: (token) => store.applyToken(token),
      refreshHealth: () => store.refreshHealth(),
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
