// What the action modules share: the store's core operations and small readers.
import type { KernelConfig } from '@tidewright/shared/types';
import type { ConfigSaveResult, StoreData, StoreDeps } from './store-types';

/** The part of the store that actions use. */
export interface StoreCore {
  readonly deps: StoreDeps;
  /** The state as it is now, queued events folded in. */
  getData(): StoreData;
  /** Applies a change to the state as it is now. */
  update(change: (state: StoreData) => StoreData): void;
  set(patch: Partial<StoreData>): void;
  /** One gateway call on the main client. */
  call(method: string, params?: Record<string, unknown>): Promise<unknown>;
  now(): number;
}

export const HISTORY_LIMIT = 200;
export const LIST_LIMIT = 100;

export function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export function listOf<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value as T[]) : [];
}

/** A failure's own message; "" when it carries none. */
export function messageOf(err: unknown): string {
  if (err instanceof Error) return err.message;
  if (typeof err === 'string') return err;
  if (isObject(err) && typeof err.message === 'string') return err.message;
  return '';
}

/** The configuration as held, else as the kernel gives it now; null when neither. */
export async function ensureConfig(store: StoreCore): Promise<KernelConfig | null> {
  const held = store.getData().config;
  if (held) return held;
  try {
    const answer = (await store.call('config/get')) as { config?: unknown } | undefined;
    if (!isObject(answer?.config)) return null;
    const loaded = answer.config as KernelConfig;
    store.update((s) => (s.config ? s : { ...s, config: loaded }));
    return store.getData().config;
  } catch {
    return null;
  }
}

/** `config/set`; the answered configuration replaces the held one. */
export async function writeConfig(store: StoreCore, patch: Record<string, unknown>): Promise<ConfigSaveResult> {
  try {
    const answer = (await store.call('config/set', { patch })) as { config?: unknown } | undefined;
    if (isObject(answer?.config)) store.set({ config: answer.config as KernelConfig });
    return { ok: true };
  } catch (err) {
    return { ok: false, error: messageOf(err) };
  }
}
