// The one boundary for kernel data: every answer and event is brought to the
// protocol's record types here, as it enters the store, so that pages can
// trust the types they read. Lists keep only entries of the right shape, a
// text field holds a text, numbers are finite or absent, rows keyed by id
// have unique ids. Members the front end does not know are kept as they came.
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
  type SessionSummary,
  type SkillDetail,
  type SkillInfo,
  type TokenUsage,
  type TraceEvent,
  type WorktreeEntry,
} from '@tidewright/shared/types';
import { boundedJson } from '../lib/bounded-json';
import type { SshHost } from '../lib/settings-schema';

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

export function health(raw: Raw): HealthResult {
  const memory = isObject(raw.memory) ? raw.memory : {};
  const out: HealthResult = {
    ...raw,
    kernel_version: text(raw.kernel_version),
    providers: listOf(raw.providers, providerHealth),
    memory: { ...memory, count: finite(memory.count) ?? 0 },
  };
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

/** The detail of one skill, asked for by id: it is shown even when its own id is malformed. */
export function skillDetail(raw: Raw): SkillDetail {
  return {
    ...skillFields(raw, text(raw.id)),
    body: text(raw.body, ARGS_TEXT_MAX),
    history: listOf(raw.history, (h) => ({ ...h, at: text(h.at), event: text(h.event) })),
  };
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

export function memoryItem(raw: Raw): MemoryItem | null {
  const id = finite(raw.id);
  if (id === undefined) return null;
  return {
    ...raw,
    id,
    type: text(raw.type) as MemoryType,
    content: text(raw.content, ARGS_TEXT_MAX),
    summary: text(raw.summary),
    source: text(raw.source),
    confidence: finite(raw.confidence) ?? 0,
  };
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
  if ('ssh_hosts' in out) withOptional(out, 'ssh_hosts', Array.isArray(out.ssh_hosts) ? sshHosts(out.ssh_hosts) : undefined);
  return out;
}

// -------------------------------------------------------------- answers

/** `value[key]` shaped by `read` when `value` is an object; an answer of another kind is passed on for its caller to refuse. */
function member(value: unknown, key: string, read: (v: unknown) => unknown, keepAbsent = false): unknown {
  if (!isObject(value)) return value;
  if (keepAbsent && !(key in value)) return value;
  return { ...value, [key]: read(value[key]) };
}

const whole = (shape: (raw: Raw) => unknown) => (value: unknown) => (isObject(value) ? shape(value) : value);
const optionalRecord = (shape: (raw: Raw) => unknown) => (v: unknown) => (isObject(v) ? (shape(v) ?? undefined) : undefined);

/** How each method's answer is shaped; methods not named here are passed on as they are. */
const ANSWERS: Readonly<Record<string, (value: unknown) => unknown>> = {
  'app/health': whole(health),
  'config/get': (v) => member(v, 'config', optionalRecord(config)),
  'config/set': (v) => member(v, 'config', optionalRecord(config)),
  // An absent session list is left absent: the held list then stays.
  'session/list': (v) => member(v, 'sessions', (x) => (Array.isArray(x) ? sessions(x) : undefined), true),
  'session/new': (v) => member(v, 'session_id', (x) => idOf(x) ?? undefined),
  'session/history': (v) => member(v, 'messages', (x) => listOf(x, historyMessage)),
  'trace/list': (v) => member(v, 'events', (x) => listOf(x, trace)),
  'groups/list': (v) => member(v, 'groups', groups),
  'groups/create': (v) => member(v, 'group', optionalRecord(group)),
  'groups/update': (v) => member(v, 'group', optionalRecord(group)),
  'groups/roundtable': (v) => member(v, 'turn_ids', texts),
  'memory/list': (v) => member(member(v, 'items', memoryItems), 'total', finite),
  'memory/search': (v) => member(v, 'items', memoryItems),
  'skills/list': (v) => member(v, 'skills', skills),
  'skills/set_enabled': (v) => member(v, 'skill', optionalRecord(skill)),
  'skills/get': whole(skillDetail),
  'evolution/list': (v) => member(v, 'events', evolution),
  'worktree/list': (v) => member(v, 'worktrees', (x) => listOf(x, worktree)),
};

/** A method's answer in the protocol's types. */
export function answer(method: string, value: unknown): unknown {
  const shape = Object.prototype.hasOwnProperty.call(ANSWERS, method) ? ANSWERS[method] : undefined;
  return shape ? shape(value) : value;
}
