// The store's types: the state, the actions and what the store needs from outside.
import type { ConnectionState, RpcClient } from '@tidewright/shared/http-rpc';
import type {
  EvolutionEvent,
  GroupInfo,
  HealthResult,
  KernelConfig,
  MemoryItem,
  MemoryType,
  SessionSummary,
  SkillDetail,
  SkillInfo,
  TraceEvent,
} from '@tidewright/shared/types';
import type { AppearancePrefs, KeyValueStorage } from './appearance';
import type { ApprovalDecision, ChatItem, ConversationState } from './conversation-types';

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

/** What a configuration save came to; `error` is the failure's own message ("" when it carries none). */
export type ConfigSaveResult = { ok: true } | { ok: false; error: string };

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
  /**
   * Start-up's configuration read is still under way: until it settles, a
   * missing `config` means "not known yet", not "no model".
   */
  configPending: boolean;
  memory: MemoryItem[];
  memoryTotal: number;
  skills: SkillInfo[];
  skillsError: string | null;
  skillsLoading: boolean;
  skillDetail: SkillDetail | null;
  skillDetailLoading: boolean;
  /** The failure of the latest detail request, apart from the switches' errors in `skillsError`. */
  skillDetailError: string | null;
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
  /** Resolves false when the prompt failed for good (its text belongs back in the input). */
  send(text: string): Promise<boolean>;
  /** Resolves to whether the session was created (the page keeps the text when not). */
  runTask(text: string, options?: { navigate?: boolean }): Promise<boolean>;
  interrupt(): Promise<void>;
  /** Interrupts the session's turn; a success also clears its queued mark. Never throws. */
  interruptSession(sessionId: string): Promise<RpcCallResult>;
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
  /** Resolves once start-up's configuration read has settled (at once when it has); never throws. */
  configSettled(): Promise<void>;
  /** Resolves to whether the kernel took the patch; never throws. */
  saveConfig(patch: Record<string, unknown>): Promise<boolean>;
  /** `saveConfig` that also tells why a save failed; never throws. */
  saveConfigResult(patch: Record<string, unknown>): Promise<ConfigSaveResult>;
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
  /** Offers a text as a UTF-8 file download (`downloadText`'s shape; the type without a character set). */
  download(fileName: string, text: string, mimeType: string): void;
  /** Runs `callback` before the next paint; answers a cancel function. */
  scheduleFrame?(callback: () => void): () => void;
  now?(): number;
  random?(): number;
}
