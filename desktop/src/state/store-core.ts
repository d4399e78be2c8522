// What the action modules share: the store's core operations and small readers.
import type { CallArgs } from '@tidewright/shared/http-rpc';
import { isObject, type KernelConfig, type ResultOf, type RpcMethod } from '@tidewright/shared/types';
import type { ConfigSaveResult, StoreData, StoreDeps } from './store-types';

export { isObject };

/** The part of the store that actions use. */
export interface StoreCore {
  readonly deps: StoreDeps;
  /** The state as it is now, queued events folded in. */
  getData(): StoreData;
  /** Applies a change to the state as it is now. */
  update(change: (state: StoreData) => StoreData): void;
  set(patch: Partial<StoreData>): void;
  /** One gateway call on the main client, typed by the protocol's method map. */
  call<M extends RpcMethod>(method: M, ...args: CallArgs<M>): Promise<ResultOf<M>>;
  /** One call of any method by name (the pages' generic call). */
  callAny(method: string, params: Record<string, unknown>): Promise<unknown>;
  now(): number;
  /** The page is pairing again after the gateway refused its token (back-off included). */
  repairing(): boolean;
  /** After a 401: true once the gateway takes a token again, false when re-pairing cannot help. */
  afterRepair(): Promise<boolean>;
}

export const HISTORY_LIMIT = 200;
export const LIST_LIMIT = 100;

/** A failure's own message; "" when it carries none. */
export function messageOf(err: unknown): string {
  if (err instanceof Error) return err.message;
  if (typeof err === 'string') return err;
  if (isObject(err) && typeof err.message === 'string') return err.message;
  return '';
}

/**
 * Keeps only the newest request's answer where loads of one kind overlap:
 * `begin` starts a request and answers a check that stays true until a newer
 * request with the same key begins (or `drop` forgets the key).
 */
export function newestOnly(): { begin(key?: string): () => boolean; drop(key?: string): void } {
  const newest = new Map<string, number>();
  let counter = 0;
  return {
    begin(key = '') {
      const ticket = ++counter;
      newest.set(key, ticket);
      return () => newest.get(key) === ticket;
    },
    drop(key = '') {
      newest.delete(key);
    },
  };
}

/** The configuration as held, else as the kernel gives it now; null when neither. */
export async function ensureConfig(store: StoreCore): Promise<KernelConfig | null> {
  const held = store.getData().config;
  if (held) return held;
  let answer: ResultOf<'config/get'>;
  try {
    answer = await store.call('config/get');
  } catch {
    return null;
  }
  const loaded = answer.config;
  if (!loaded) return null;
  store.update((s) => (s.config ? s : { ...s, config: loaded }));
  return store.getData().config;
}

/** `config/set`; the answered configuration replaces the held one. */
export async function writeConfig(store: StoreCore, patch: Record<string, unknown>): Promise<ConfigSaveResult> {
  let answer: ResultOf<'config/set'>;
  try {
    answer = await store.call('config/set', { patch });
  } catch (err) {
    return { ok: false, error: messageOf(err) };
  }
  if (answer.config) store.set({ config: answer.config });
  return { ok: true };
}
