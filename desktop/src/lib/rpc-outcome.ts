// The flash text of an operation sent through the store's `rpcCall`.
import type { RpcCallResult } from '../state/store-types';

/**
 * `done` when the kernel answered, else `failed` followed by the error's own
 * message, or by `fallback` when the error carries none.
 */
export function outcomeText(answer: RpcCallResult, done: string, failed: string, fallback: string): string {
  return answer.ok ? done : failed + (answer.error || fallback);
}
