// The gateway's wire vocabulary: records, events and the method map.
//
// Every record keeps the fields the kernel adds later (index signatures): the
// front end passes them through untouched and never strips them.

/** Members the kernel may add; kept and ignored. */
export interface Open {
  [key: string]: unknown;
}

// ---------------------------------------------------------------- records

export interface TokenUsage extends Open {
  input_tokens: number;
  output_tokens: number;
}

export interface ProviderHealth extends Open {
  /** The provider has an API key. */
  configured: boolean;
}

export interface KernelModel extends Open {
  provider: string;
  id: string;
  label?: string;
}

/** The answer of `app/health`. */
export interface HealthResult extends Open {
  kernel_version: string;
  /** Absent when the kernel left it out: nothing is known about the providers. */
  providers?: ProviderHealth[];
  /** Absent when the kernel offers none; pickers then show the built-in catalogue. */
  models?: KernelModel[];
  /** Absent when the kernel gave no count. */
  memory?: { count: number } & Open;
  workspace?: string;
  workspace_dir?: string;
  cwd?: string;
}

export type ApprovalMode = 'auto' | 'confirm' | 'deny';

export interface ModelConfig extends Open {
  provider?: string;
  id?: string;
  reasoning_effort?: string;
  context_window?: number;
}

export interface PermissionsConfig extends Open {
  approval_mode?: ApprovalMode | string;
  always_allow?: string[];
}

export interface ProviderConfig extends Open {
  base_url?: string;
  model?: string;
  api_key?: string;
}

export interface BudgetConfig extends Open {
  max_turns?: number;
  max_cost_usd?: number;
}

/**
 * The kernel's configuration: open top-level keys. The known keys are typed;
 * the settings slices stay `unknown` here and are shaped by the settings schema.
 */
export interface KernelConfig extends Open {
  model?: ModelConfig;
  demo_mode?: boolean;
  permissions?: PermissionsConfig;
  providers?: Record<string, ProviderConfig>;
  budget?: BudgetConfig;
  user_name?: string;
  profile?: { nickname?: string } & Open;
  workspace?: string;
  mode?: 'coding' | 'daily' | string;
}

export interface SessionSummary extends Open {
  session_id: string;
  title: string;
  created_at: string;
  message_count: number;
}

/** An entry of `session/history`, oldest first. */
export interface HistoryMessage extends Open {
  role: 'user' | 'assistant' | string;
  content: string;
  ts: string;
}

/** An entry of `trace/list`: one past event, its fields under `data`. */
export interface TraceEvent extends Open {
  ts: string;
  kind: string;
  data: Open;
}

export type MemoryType = 'working' | 'episodic' | 'semantic' | 'procedural';

export interface MemoryItem extends Open {
  id: number;
  type: MemoryType;
  content: string;
  summary?: string;
  source?: string;
  confidence?: number;
}

export interface SkillInfo extends Open {
  id: string;
  name: string;
  description: string;
  /** "extracted", "user" or another text. */
  source: string;
  keywords?: string[];
  triggers?: string[];
  uses?: number;
  /** 0 to 1. */
  success_rate?: number;
  /** Absent counts as enabled. */
  enabled?: boolean;
  created_at?: string;
}

export interface SkillHistoryEntry extends Open {
  at: string;
  event: string;
}

export interface SkillDetail extends SkillInfo {
  /** The whole SKILL.md text: front matter, then the body. Absent when the kernel sent none. */
  body?: string;
  history: SkillHistoryEntry[];
}

export type EvolutionKind =
  | 'skill_promoted'
  | 'skill_retired'
  | 'skill_applied'
  | 'memory_consolidated'
  | 'behavior_tuned';

export interface EvolutionEvent extends Open {
  id: string;
  kind: EvolutionKind | string;
  created_at: string;
  summary: string;
  evidence?: string;
}

/** A round-table group as the gateway sends it; the store re-exports it. */
export interface GroupInfo extends Open {
  id: string;
  name: string;
  /** Member sessions in speaking order. */
  session_ids: string[];
  created_at: string;
}

export interface WorktreeEntry extends Open {
  path: string;
  branch: string;
  created_at?: string;
}

// ----------------------------------------------------------------- events

/** What every event carries; the rest depends on its kind. */
export interface KernelEventBase extends Open {
  kind: string;
  /** Present when the event belongs to a session. */
  session_id?: string;
}

export interface StatusEvent extends KernelEventBase {
  kind: 'status';
  text: string;
}
export interface TurnStartEvent extends KernelEventBase {
  kind: 'turn_start';
  turn_id?: string;
}
export interface AssistantDeltaEvent extends KernelEventBase {
  kind: 'assistant_delta';
  text: string;
}
export interface AssistantMessageEvent extends KernelEventBase {
  kind: 'assistant_message';
  text: string;
}
export interface ToolCallStartEvent extends KernelEventBase {
  kind: 'tool_call_start';
  call_id: string;
  tool: string;
  /** JSON text or free text. */
  args_preview: string;
}
export interface ToolCallEndEvent extends KernelEventBase {
  kind: 'tool_call_end';
  call_id: string;
  ok: boolean;
  result_preview: string;
  duration_ms: number;
}
export interface ApprovalRequestEvent extends KernelEventBase {
  kind: 'approval_request';
  call_id: string;
  tool: string;
  args_preview: string;
  reason: string;
}
export interface MemoryWrittenEvent extends KernelEventBase {
  kind: 'memory_written';
  id: number;
  type: MemoryType | string;
  summary: string;
}
export interface SkillAppliedEvent extends KernelEventBase {
  kind: 'skill_applied';
  skill_id: string;
  skill_name: string;
  turn_id: string;
}
export interface PlanUpdateEvent extends KernelEventBase {
  kind: 'plan_update';
  turn_id: string;
  /** The whole plan, sent again on every change. */
  steps: string[];
}
export interface TurnEndEvent extends KernelEventBase {
  kind: 'turn_end';
  turn_id: string;
  /** Absent numbers count as 0. */
  usage?: TokenUsage;
  cost_usd?: number;
  duration_ms?: number;
}
export interface ErrorEvent extends KernelEventBase {
  kind: 'error';
  message: string;
}

export interface KernelEventMap {
  status: StatusEvent;
  turn_start: TurnStartEvent;
  assistant_delta: AssistantDeltaEvent;
  assistant_message: AssistantMessageEvent;
  tool_call_start: ToolCallStartEvent;
  tool_call_end: ToolCallEndEvent;
  approval_request: ApprovalRequestEvent;
  memory_written: MemoryWrittenEvent;
  skill_applied: SkillAppliedEvent;
  plan_update: PlanUpdateEvent;
  turn_end: TurnEndEvent;
  error: ErrorEvent;
}

export type KernelEventKind = keyof KernelEventMap;

/** The twelve kinds, in the protocol's order. */
export const KERNEL_EVENT_KINDS: readonly KernelEventKind[] = [
  'status',
  'turn_start',
  'assistant_delta',
  'assistant_message',
  'tool_call_start',
  'tool_call_end',
  'approval_request',
  'memory_written',
  'skill_applied',
  'plan_update',
  'turn_end',
  'error',
];

/** The discriminated union of the twelve kinds; `switch (e.kind)` narrows it. */
export type KnownKernelEvent = KernelEventMap[KernelEventKind];

/**
 * One event from the kernel. Kinds the client does not know travel too, so a
 * value of this type is either one of the twelve or any other `kind`; narrow it
 * with `isKind` or `isKnownEvent` before reading a kind's fields.
 */
export type KernelEvent = KnownKernelEvent | KernelEventBase;

const KNOWN_KINDS: ReadonlySet<string> = new Set(KERNEL_EVENT_KINDS);

/** The event as its kind's type when its kind is `kind`, else undefined. */
export function isKind<K extends KernelEventKind>(
  event: KernelEvent | null | undefined,
  kind: K,
): KernelEventMap[K] | undefined {
  return event != null && event.kind === kind ? (event as KernelEventMap[K]) : undefined;
}

/** True for the twelve kinds the front end acts on. */
export function isKnownEvent(event: KernelEvent | null | undefined): event is KnownKernelEvent {
  return event != null && KNOWN_KINDS.has(event.kind);
}

/** A JSON object: not null, not a list. */
export function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/**
 * A stream message's JSON value as an event: the `params` of a JSON-RPC
 * notification when that is an object, else the value itself; it must carry a
 * text `kind`. The event is returned as parsed, unknown members included.
 */
export function parseEvent(value: unknown): KernelEvent | undefined {
  if (!isObject(value)) return undefined;
  // A list in params is a malformed notification, not a bare event.
  if (Array.isArray(value.params)) return undefined;
  const candidate = isObject(value.params) ? value.params : value;
  if (typeof candidate.kind !== 'string') return undefined;
  return candidate as KernelEventBase;
}

// ---------------------------------------------------------------- methods

type Empty = Record<string, never>;

/**
 * Method name → params sent and result relied on. Results are in the form the
 * store's boundary gives them: a list whose absence means none is an empty
 * list, a member whose absence the caller must see is optional.
 */
export interface RpcMethods {
  'app/health': { params: Empty; result: HealthResult };
  // A member the kernel left out (or sent in another shape) is absent: the
  // caller keeps what it holds rather than taking an empty value.
  'config/get': { params: Empty; result: { config?: KernelConfig } & Open };
  'config/set': { params: { patch: Partial<KernelConfig> & Open }; result: { config?: KernelConfig } & Open };
  'session/list': { params: Empty; result: { sessions?: SessionSummary[] } & Open };
  'session/new': { params: { title: string }; result: { session_id?: string } & Open };
  'session/prompt': {
    params: { session_id: string; text: string };
    result: { accepted?: boolean; turn_id?: string } & Open;
  };
  'session/interrupt': { params: { session_id: string }; result: unknown };
  'session/history': {
    params: { session_id: string; limit: number };
    result: { messages: HistoryMessage[] } & Open;
  };
  'session/update': {
    params: { session_id: string; title?: string; archived?: boolean };
    result: unknown;
  };
  'session/delete': { params: { session_id: string }; result: unknown };
  'trace/list': {
    params: { session_id: string; limit: number };
    result: { events: TraceEvent[] } & Open;
  };
  'groups/list': { params: Empty; result: { groups: GroupInfo[] } & Open };
  'groups/create': {
    params: { name: string; session_ids: string[] };
    result: { group?: GroupInfo } & Open;
  };
  'groups/update': {
    params: { id: string; name?: string; session_ids?: string[] };
    result: { group?: GroupInfo } & Open;
  };
  'groups/delete': { params: { id: string }; result: unknown };
  'groups/roundtable': {
    params: { group_id: string; task: string };
    result: { turn_ids: string[] } & Open;
  };
  'approval/respond': {
    params: { call_id: string; approved: boolean; note?: string };
    result: unknown;
  };
  'memory/list': {
    params: { type?: MemoryType; limit: number; offset: number };
    result: { items: MemoryItem[]; total?: number } & Open;
  };
  'memory/search': {
    params: { query: string; type?: MemoryType; limit: number };
    result: { items: MemoryItem[] } & Open;
  };
  'memory/put': {
    params: {
      type: MemoryType;
      content: string;
      summary?: string;
      source?: string;
      confidence?: number;
    };
    result: unknown;
  };
  'memory/forget': { params: { id: number }; result: unknown };
  'skills/list': { params: Empty; result: { skills: SkillInfo[] } & Open };
  'skills/set_enabled': {
    params: { id: string; enabled: boolean };
    result: { skill?: SkillInfo } & Open;
  };
  /** The detail itself, not wrapped in a member. */
  'skills/get': { params: { id: string }; result: SkillDetail };
  'skills/save': { params: { id: string; name: string; body: string }; result: unknown };
  'skills/delete': { params: { id: string }; result: unknown };
  'skills/install': { params: { url: string }; result: unknown };
  'evolution/list': { params: { limit: number }; result: { events: EvolutionEvent[] } & Open };
  'mcp/test': { params: { id: string }; result: unknown };
  'browser/clear_cache': { params: Empty; result: unknown };
  'data/clear': { params: Empty; result: unknown };
  'worktree/list': { params: Empty; result: { worktrees: WorktreeEntry[] } & Open };
  'worktree/create': { params: { branch: string; base_dir?: string }; result: unknown };
  'worktree/remove': { params: { path: string; delete_branch: true }; result: unknown };
}

export type RpcMethod = keyof RpcMethods;

/** Params of a known method; any object for a method the map does not name. */
export type ParamsOf<M extends string> = M extends RpcMethod
  ? RpcMethods[M]['params']
  : Record<string, unknown>;

/** Result of a known method; `unknown` for a method the map does not name. */
export type ResultOf<M extends string> = M extends RpcMethod ? RpcMethods[M]['result'] : unknown;
