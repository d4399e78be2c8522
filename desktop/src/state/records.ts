// The one boundary for kernel data: every answer and event is brought to the
// protocol's record types here, as it enters the store, so that pages can
// trust the types they read. Lists keep only entries of the right shape, a
// text field holds a text, numbers are finite or absent, rows keyed by id
// have unique ids. Members the front end does not know are kept as they came.
// A field that the protocol makes optional, or whose absence a caller must
// see, stays absent: an empty value in its place would be trusted as the
// kernel's (an empty skill text saved back erases the skill).
import {
  isObject,
  type EvolutionEvent,
  type GroupInfo,
  type HealthResult,
  type HistoryMessage,
  type KernelConfig,
  type KernelEvent,
  type KernelModel,
  type MemoryItem,
  type MemoryType,
  type ProviderHealth,
  type ResultOf,
  type RpcMethod,
  type SessionSummary,
  type SkillDetail,
  type SkillInfo,
  type TokenUsage,
  type TraceEvent,
  type WorktreeEntry,
} from '@tidewright/shared/types';
import { boundedJson } from '../lib/bounded-json';
import { DEFAULTS, type SettingsSlices, type SshHost } from '../lib/settings-schema';

type Raw = Record<string, unknown>;

/** Where a text field holds an object, this much of its JSON is shown. */
export const SHORT_JSON = 200;
/** Tool arguments and results keep more: the approval centre shows them. */
export const ARGS_TEXT_MAX = 65_536;

// --------------------------------------------------------------- fields

/**
 * A text field's value: a text as it is, a number or boolean written out, an
 * object or list as short JSON, anything else (null, absent) empty.
 */
export function text(value: unknown, max = SHORT_JSON): string {
  if (typeof value === 'string') return value;
  if (typeof value === 'number') return Number.isFinite(value) ? String(value) : '';
  if (typeof value === 'boolean') return String(value);
  if (typeof value === 'object' && value !== null) return boundedJson(value, { maxDepth: 8, maxLength: max });
  return '';
}

/** A finite number, else undefined. */
export function finite(value: unknown): number | undefined {
  return typeof value === 'number' && Number.isFinite(value) ? value : undefined;
}

/** The texts of a list (numbers written out); anything else is no list. */
export function texts(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  const out: string[] = [];
  for (const v of value) {
    if (typeof v === 'string') out.push(v);
    else if (typeof v === 'number' && Number.isFinite(v)) out.push(String(v));
  }
  return out;
}

/** The objects of a list, each shaped by `shape`; anything else is no list. */
export function listOf<T>(value: unknown, shape: (raw: Raw) => T | null): T[] {
  if (!Array.isArray(value)) return [];
  const out: T[] = [];
  for (const v of value) {
    if (!isObject(v)) continue;
    const shaped = shape(v);
    if (shaped !== null) out.push(shaped);
  }
  return out;
}

/** `record` with `key` set from `value` when present, dropped when `value` is undefined. */
function withOptional<T extends Raw>(record: T, key: string, value: unknown): T {
  if (value === undefined) delete record[key];
  else (record as Raw)[key] = value;
  return record;
}

/** Optional members: present ones shaped by `read`, wrong ones dropped. */
function optionals(record: Raw, keys: readonly string[], read: (v: unknown) => unknown): void {
  for (const key of keys) if (key in record) withOptional(record, key, read(record[key]));
}

const optionalText = (v: unknown) => (v === undefined || v === null ? undefined : text(v));
/** Only a text stands: a text the user edits and saves back must not be a number or object written out. */
const ownText = (v: unknown) => (typeof v === 'string' ? v : undefined);
const optionalTexts = (v: unknown) => (Array.isArray(v) ? texts(v) : undefined);
const optionalBoolean = (v: unknown) => (typeof v === 'boolean' ? v : undefined);
const optionalObject = (v: unknown) => (isObject(v) ? v : undefined);

/** An id: a text, or a number written out; anything else is none. */
function idOf(value: unknown): string | null {
  if (typeof value === 'string' && value !== '') return value;
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  return null;
}

/** The first entry for each id; later entries with a taken id are dropped. */
export function firstPerId<T>(list: readonly T[], id: (x: T) => string | number): T[] {
  const seen = new Set<string | number>();
  return list.filter((x) => {
    const key = id(x);
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

// -------------------------------------------------------------- records

export function session(raw: Raw): SessionSummary | null {
  const id = idOf(raw.session_id);
  if (id === null) return null;
  return {
    ...raw,
    session_id: id,
    title: text(raw.title),
    created_at: text(raw.created_at),
    message_count: finite(raw.message_count) ?? 0,
  };
}

export const sessions = (value: unknown): SessionSummary[] => firstPerId(listOf(value, session), (s) => s.session_id);

export function historyMessage(raw: Raw): HistoryMessage {
  return { ...raw, role: text(raw.role), content: text(raw.content, ARGS_TEXT_MAX), ts: text(raw.ts) };
}

function providerHealth(raw: Raw): ProviderHealth {
  return { ...raw, configured: raw.configured === true };
}

function kernelModel(raw: Raw): KernelModel | null {
  const id = idOf(raw.id);
  if (id === null) return null;
  const model: KernelModel = { ...raw, id, provider: text(raw.provider) };
  return withOptional(model, 'label', optionalText(raw.label) || undefined);
}

/**
 * A health answer. A provider list or memory count that the kernel left out
 * stays absent: an empty list or a zero would be shown as the kernel's facts.
 */
export function health(raw: Raw): HealthResult {
  const out: HealthResult = { ...raw, kernel_version: text(raw.kernel_version) };
  withOptional(out, 'providers', Array.isArray(raw.providers) ? listOf(raw.providers, providerHealth) : undefined);
  const count = isObject(raw.memory) ? finite(raw.memory.count) : undefined;
  withOptional(out, 'memory', isObject(raw.memory) && count !== undefined ? { ...raw.memory, count } : undefined);
  if ('models' in raw) withOptional(out, 'models', Array.isArray(raw.models) ? listOf(raw.models, kernelModel) : undefined);
  optionals(out, ['workspace', 'workspace_dir', 'cwd'], optionalText);
  return out;
}

export function group(raw: Raw): GroupInfo | null {
  const id = idOf(raw.id);
  if (id === null) return null;
  return {
    ...raw,
    id,
    name: text(raw.name),
    session_ids: texts(raw.session_ids),
    created_at: text(raw.created_at),
  };
}

export const groups = (value: unknown): GroupInfo[] => firstPerId(listOf(value, group), (g) => g.id);

function skillFields(raw: Raw, id: string): SkillInfo {
  const out: SkillInfo = {
    ...raw,
    id,
    name: text(raw.name),
    description: text(raw.description),
    source: text(raw.source),
  };
  optionals(out, ['keywords', 'triggers'], optionalTexts);
  optionals(out, ['uses', 'success_rate'], finite);
  optionals(out, ['enabled'], optionalBoolean);
  optionals(out, ['created_at'], optionalText);
  return out;
}

export function skill(raw: Raw): SkillInfo | null {
  const id = idOf(raw.id);
  return id === null ? null : skillFields(raw, id);
}

export const skills = (value: unknown): SkillInfo[] => firstPerId(listOf(value, skill), (s) => s.id);

/**
 * The detail of one skill, asked for by id: it is shown even when its own id
 * is malformed. A body that is not a text is left out, so the editor knows
 * it has no SKILL.md to open.
 */
export function skillDetail(raw: Raw): SkillDetail {
  const out: SkillDetail = {
    ...skillFields(raw, text(raw.id)),
    history: listOf(raw.history, (h) => ({ ...h, at: text(h.at), event: text(h.event) })),
  };
  return withOptional(out, 'body', ownText(raw.body));
}

export function evolutionEvent(raw: Raw): EvolutionEvent | null {
  const id = idOf(raw.id);
  if (id === null) return null;
  const out: EvolutionEvent = {
    ...raw,
    id,
    kind: text(raw.kind),
    created_at: text(raw.created_at),
    summary: text(raw.summary),
  };
  return withOptional(out, 'evidence', optionalText(raw.evidence));
}

export const evolution = (value: unknown): EvolutionEvent[] =>
  firstPerId(listOf(value, evolutionEvent), (e) => e.id);

/** A memory item; its summary, source and confidence stay absent when absent, so a rewrite of the item sends none. */
export function memoryItem(raw: Raw): MemoryItem | null {
  const id = finite(raw.id);
  if (id === undefined) return null;
  const out: MemoryItem = { ...raw, id, type: text(raw.type) as MemoryType, content: text(raw.content, ARGS_TEXT_MAX) };
  optionals(out, ['summary', 'source'], optionalText);
  optionals(out, ['confidence'], finite);
  return out;
}

export const memoryItems = (value: unknown): MemoryItem[] => firstPerId(listOf(value, memoryItem), (m) => m.id);

export function trace(raw: Raw): TraceEvent {
  const kind = text(raw.kind);
  return { ...raw, ts: text(raw.ts), kind, data: eventFields(isObject(raw.data) ? raw.data : {}) };
}

function worktree(raw: Raw): WorktreeEntry {
  const out: WorktreeEntry = { ...raw, path: text(raw.path), branch: text(raw.branch) };
  optionals(out, ['created_at'], optionalText);
  return out;
}

// --------------------------------------------------------------- events

const EVENT_TEXTS = [
  'text',
  'call_id',
  'tool',
  'reason',
  'type',
  'summary',
  'skill_id',
  'skill_name',
  'turn_id',
  'message',
] as const;
const EVENT_LONG_TEXTS = ['args_preview', 'result_preview'] as const;
const EVENT_NUMBERS = ['id', 'duration_ms', 'cost_usd'] as const;

function usage(raw: Raw): TokenUsage {
  return { ...raw, input_tokens: finite(raw.input_tokens) ?? 0, output_tokens: finite(raw.output_tokens) ?? 0 };
}

/** An event's own fields (also a trace entry's data) in their protocol types; absent ones stay absent. */
function eventFields(raw: Raw): Raw {
  const out: Raw = { ...raw };
  for (const key of EVENT_TEXTS) if (key in out) out[key] = text(out[key]);
  for (const key of EVENT_LONG_TEXTS) if (key in out) out[key] = text(out[key], ARGS_TEXT_MAX);
  optionals(out, EVENT_NUMBERS, finite);
  optionals(out, ['ok'], optionalBoolean);
  if ('usage' in out) withOptional(out, 'usage', isObject(out.usage) ? usage(out.usage) : undefined);
  if ('steps' in out) out.steps = Array.isArray(out.steps) ? out.steps.filter((s) => s != null).map((s) => text(s)) : [];
  return out;
}

/** A kernel event in its kind's types; a session id that is not an id is dropped (the event is then global). */
export function kernelEvent(event: KernelEvent): KernelEvent {
  const out = eventFields(event);
  if ('session_id' in out) withOptional(out, 'session_id', idOf(out.session_id) ?? undefined);
  return out as KernelEvent;
}

// -------------------------------------------------------- configuration

/** The port of a host that names none: SSH's own. */
const SSH_PORT = 22;

/** SSH hosts: objects only, each field in its type, every id distinct (a repeated id gets a suffix). */
export function sshHosts(value: unknown): SshHost[] {
  const taken = new Set<string>();
  return listOf(value, (raw): SshHost => {
    const base = idOf(raw.id) ?? 'ssh';
    let id = base;
    for (let n = 2; taken.has(id); n += 1) id = `${base}-${n}`;
    taken.add(id);
    const port = finite(raw.port);
    return {
      ...raw,
      id,
      name: text(raw.name),
      host: text(raw.host),
      user: text(raw.user),
      port: port ?? SSH_PORT,
      key_path: text(raw.key_path),
    };
  });
}

/** A settings value of its default's kind (a finite number, a text, a list, an object), else undefined. */
function likeDefault(value: unknown, fallback: unknown): unknown {
  if (Array.isArray(fallback)) return Array.isArray(value) ? value : undefined;
  if (isObject(fallback)) return isObject(value) ? value : undefined;
  if (typeof value !== typeof fallback) return undefined;
  return typeof value === 'number' && !Number.isFinite(value) ? undefined : value;
}

/** Slices that map ids to values of one kind: entries of another kind are left out. */
const MAP_SLICES: Partial<Record<keyof SettingsSlices, 'boolean' | 'string'>> = { tools: 'boolean', tools_permissions: 'string' };

/**
 * A settings slice in its schema's kinds, one level deep as the schema reads
 * it: a value or field of another kind is left out, and the schema's default
 * then stands for it. Fields the schema does not know are kept as they came.
 */
function settingsSlice(key: keyof SettingsSlices, value: unknown): unknown {
  const fallback: unknown = DEFAULTS[key];
  const shaped = likeDefault(value, fallback);
  if (!isObject(shaped) || !isObject(fallback)) return shaped;
  const out: Raw = { ...shaped };
  const kind = MAP_SLICES[key];
  if (kind) {
    for (const [id, entry] of Object.entries(out)) if (typeof entry !== kind) delete out[id];
    return out;
  }
  for (const field of Object.keys(fallback)) if (field in out) withOptional(out, field, likeDefault(out[field], fallback[field]));
  return out;
}

const SETTINGS_KEYS = Object.keys(DEFAULTS) as (keyof SettingsSlices)[];

/** Keys of the configuration whose value must be an object; another value reads as absent. */
const CONFIG_OBJECTS = ['model', 'permissions', 'budget', 'profile', 'providers'] as const;

export function config(raw: Raw): KernelConfig {
  const out: KernelConfig = { ...raw };
  optionals(out, CONFIG_OBJECTS, optionalObject);
  optionals(out, ['user_name', 'workspace', 'mode'], (v) => (typeof v === 'string' ? v : undefined));
  optionals(out, ['demo_mode'], optionalBoolean);
  if (out.model) {
    const model = { ...out.model };
    optionals(model, ['provider', 'id', 'reasoning_effort'], optionalText);
    optionals(model, ['context_window'], finite);
    out.model = model;
  }
  if (out.permissions) {
    const permissions = { ...out.permissions };
    optionals(permissions, ['approval_mode'], optionalText);
    optionals(permissions, ['always_allow'], optionalTexts);
    out.permissions = permissions;
  }
  if (out.budget) {
    const budget = { ...out.budget };
    optionals(budget, ['max_turns', 'max_cost_usd'], finite);
    out.budget = budget;
  }
  if (out.profile) {
    const profile = { ...out.profile };
    optionals(profile, ['nickname'], optionalText);
    out.profile = profile;
  }
  if (out.providers) {
    const providers: KernelConfig['providers'] = {};
    for (const [id, entry] of Object.entries(out.providers)) {
      if (!isObject(entry)) continue;
      const provider = { ...entry };
      optionals(provider, ['base_url', 'model', 'api_key'], optionalText);
      providers[id] = provider;
    }
    out.providers = providers;
  }
  for (const key of SETTINGS_KEYS) if (key in out) withOptional(out, key, settingsSlice(key, out[key]));
  if ('ssh_hosts' in out) withOptional(out, 'ssh_hosts', Array.isArray(out.ssh_hosts) ? sshHosts(out.ssh_hosts) : undefined);
  return out;
}

// -------------------------------------------------------------- answers

/** The answer as an object; an answer of another kind (none, a text, a list) reads as one without members. */
const objectOf = (value: unknown): Raw => (isObject(value) ? { ...value } : {});

/**
 * The answer with each named member shaped by its reader; a member whose
 * reader gives undefined is left out. `R` is the method's result type, which
 * the readers' records make true.
 */
function members<R>(value: unknown, readers: Record<string, (v: unknown) => unknown>): R {
  const out = objectOf(value);
  for (const [key, read] of Object.entries(readers)) withOptional(out, key, read(out[key]));
  return out as R;
}

/** A whole record as the answer: one that is not an object cannot stand for it, and fails the call. */
function whole<R>(method: string, shape: (raw: Raw) => R): (value: unknown) => R {
  return (value) => {
    if (!isObject(value)) throw new Error(`malformed answer to ${method}`);
    return shape(value);
  };
}

const optionalRecord = <T,>(shape: (raw: Raw) => T | null) => (v: unknown) =>
  isObject(v) ? (shape(v) ?? undefined) : undefined;
const optionalId = (v: unknown) => idOf(v) ?? undefined;

/** An answer the front end does not read: passed on as it came. */
const passThrough = (value: unknown): unknown => value;

type Shapes = { readonly [M in RpcMethod]: (value: unknown) => ResultOf<M> };

/** How each method's answer is shaped; every method of the protocol has an entry. */
const ANSWERS: Shapes = {
  'app/health': whole('app/health', health),
  'config/get': (v) => members(v, { config: optionalRecord(config) }),
  'config/set': (v) => members(v, { config: optionalRecord(config) }),
  // An absent session list is left absent: the held list then stays.
  'session/list': (v) => members(v, { sessions: (x) => (Array.isArray(x) ? sessions(x) : undefined) }),
  'session/new': (v) => members(v, { session_id: optionalId }),
  // The turn id names the prompt's turn in the events, where a number is written out too.
  'session/prompt': (v) => members(v, { accepted: optionalBoolean, turn_id: optionalId }),
  'session/interrupt': passThrough,
  'session/history': (v) => members(v, { messages: (x) => listOf(x, historyMessage) }),
  'session/update': passThrough,
  'session/delete': passThrough,
  'trace/list': (v) => members(v, { events: (x) => listOf(x, trace) }),
  'groups/list': (v) => members(v, { groups }),
  'groups/create': (v) => members(v, { group: optionalRecord(group) }),
  'groups/update': (v) => members(v, { group: optionalRecord(group) }),
  'groups/delete': passThrough,
  'groups/roundtable': (v) => members(v, { turn_ids: texts }),
  'approval/respond': passThrough,
  'memory/list': (v) => members(v, { items: memoryItems, total: finite }),
  'memory/search': (v) => members(v, { items: memoryItems }),
  'memory/put': passThrough,
  'memory/forget': passThrough,
  'skills/list': (v) => members(v, { skills }),
  'skills/set_enabled': (v) => members(v, { skill: optionalRecord(skill) }),
  'skills/get': whole('skills/get', skillDetail),
  'skills/save': passThrough,
  'skills/delete': passThrough,
  'skills/install': passThrough,
  'evolution/list': (v) => members(v, { events: evolution }),
  'mcp/test': passThrough,
  'browser/clear_cache': passThrough,
  'data/clear': passThrough,
  'worktree/list': (v) => members(v, { worktrees: (x) => listOf(x, worktree) }),
  'worktree/create': passThrough,
  'worktree/remove': passThrough,
};

const isMethod = (method: string): method is RpcMethod => Object.prototype.hasOwnProperty.call(ANSWERS, method);

/** A method's answer in the protocol's types; a method the protocol does not name is passed on as it came. */
export function answer<M extends string>(method: M, value: unknown): ResultOf<M> {
  return (isMethod(method) ? ANSWERS[method](value) : value) as ResultOf<M>;
}
