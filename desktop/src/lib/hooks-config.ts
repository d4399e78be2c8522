// The hooks panel's logic: reading `hooks`, the trigger events, the time-out
// field and new hooks.
import type { KernelConfig } from '@tidewright/shared/types';
import { slice, type Hook } from './settings-schema';
import { objectListOf, textListOf, textOf } from './config-values';

export const HOOK_EVENTS = [
  { id: 'turn_start', label: '回合开始' },
  { id: 'turn_end', label: '回合结束' },
  { id: 'tool_call', label: '工具调用后' },
  { id: 'pre_tool_call', label: '工具调用前' },
] as const;

export const HOOK_FAILURES: readonly { value: Hook['failure']; label: string }[] = [
  { value: 'ignore', label: '忽略' },
  { value: 'notify', label: '通知' },
  { value: 'abort', label: '中止' },
];

export const DEFAULT_TIMEOUT_S = 30;

/** One stored hook in the schema's shape; members the schema does not know stay. */
export function hookOf(raw: Record<string, unknown>): Hook {
  const timeout = raw.timeout_s;
  const failure = HOOK_FAILURES.find((f) => f.value === raw.failure)?.value ?? 'ignore';
  return {
    ...raw,
    id: textOf(raw.id),
    name: textOf(raw.name),
    events: textListOf(raw.events),
    command: textOf(raw.command),
    timeout_s: typeof timeout === 'number' && Number.isFinite(timeout) ? timeout : DEFAULT_TIMEOUT_S,
    failure,
    enabled: raw.enabled !== false,
  };
}

/** The configured hooks; entries that are not objects are skipped, `events` of another shape reads as none. */
export function readHooks(config: KernelConfig | null | undefined): Hook[] {
  return objectListOf(slice(config, 'hooks')).map(hookOf);
}

/** Checking appends the event at the end; unchecking removes every occurrence. */
export function toggleEvent(events: readonly string[], id: string, checked: boolean): string[] {
  return checked ? [...events, id] : events.filter((e) => e !== id);
}

/** The time-out field's text as seconds: the whole number at its start, or 30 when there is none or it is 0. */
export function readTimeout(text: string): number {
  const seconds = parseInt(text, 10);
  return Number.isNaN(seconds) || seconds === 0 ? DEFAULT_TIMEOUT_S : seconds;
}

/** A new hook, named after the time in base 36. */
export function newHook(now: number): Hook {
  return {
    id: 'hook-' + now.toString(36),
    name: '新钩子',
    events: ['turn_end'],
    command: '',
    timeout_s: DEFAULT_TIMEOUT_S,
    failure: 'ignore',
    enabled: true,
  };
}

/** The hook's name, or its id when the name is empty. */
export function hookLabel(hook: Hook): string {
  return hook.name || hook.id;
}
