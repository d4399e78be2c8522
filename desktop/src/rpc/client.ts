// The front end's wiring of the gateway client: where the gateway is, where
// its token is kept, and the making of the one main client.
import { HttpRpc, type RpcClient } from '@tidewright/shared/http-rpc';
import { localStorageOrNull } from '../lib/storage';

/** The kernel gateway on the loopback interface. */
export const BASE_URL = 'http://127.0.0.1:47820';

export const TOKEN_KEY = 'tidewright.token';

export interface RpcHandle {
  client: RpcClient;
  /** The base address `client` uses. */
  baseUrl: string;
}

/** The stored token, or "" when there is none or storage is unavailable. */
export function loadToken(): string {
  try {
    return localStorageOrNull()?.getItem(TOKEN_KEY) ?? '';
  } catch {
    return '';
  }
}

/** Stores a non-empty token; an empty one removes it. Storage failures are swallowed. */
export function saveToken(token: string): void {
  try {
    const s = localStorageOrNull();
    if (!s) return;
    if (token) s.setItem(TOKEN_KEY, token);
    else s.removeItem(TOKEN_KEY);
  } catch {
    // Private mode or a full quota: the token lives only as long as the page.
  }
}

export function createRpc(): RpcHandle {
  return { client: new HttpRpc({ baseUrl: BASE_URL, token: loadToken() }), baseUrl: BASE_URL };
}
