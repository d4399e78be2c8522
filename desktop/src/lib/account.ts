// The account panel's local data: the avatar in local storage, the nickname
// and its save, and clearing everything.
import type { KernelConfig, MemoryItem } from '@tidewright/shared/types';
import type { RpcCallResult } from '../state/store-types';

export const AVATAR_KEY = 'tidewright.avatar';

type Store = Pick<Storage, 'getItem' | 'setItem' | 'clear'>;

/** The stored avatar's data address, "" when there is none or storage cannot be read. */
export function readAvatar(storage: Store | null): string {
  try {
    return storage?.getItem(AVATAR_KEY) ?? '';
  } catch {
    return '';
  }
}

/** Stores the avatar; false when storage refused it (a full quota, storage switched off). */
export function storeAvatar(storage: Store | null, dataUrl: string): boolean {
  if (!storage) return false;
  try {
    storage.setItem(AVATAR_KEY, dataUrl);
    return true;
  } catch {
    return false;
  }
}

/** The letter shown without an avatar: the trimmed nickname's first character, upper case, or "W". */
export function avatarLetter(nickname: string): string {
  const trimmed = nickname.trim();
  return trimmed === '' ? 'W' : trimmed[0].toUpperCase();
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The nickname: the profile's, else the user name, else "". */
export function nicknameOf(config: KernelConfig | null | undefined): string {
  const profile = isObject(config?.profile) ? config.profile : {};
  if (typeof profile.nickname === 'string' && profile.nickname !== '') return profile.nickname;
  return typeof config?.user_name === 'string' ? config.user_name : '';
}

/** The nickname save: `profile` keeps its other fields; `user_name` follows. */
export function profilePatch(
  config: KernelConfig | null | undefined,
  nickname: string,
): { profile: Record<string, unknown>; user_name: string } {
  const name = nickname.trim();
  const profile = isObject(config?.profile) ? config.profile : {};
  return { profile: { ...profile, nickname: name }, user_name: name };
}

/**
 * Clearing all data: forgets every loaded memory item and asks the kernel to
 * clear its data, neither awaited, then empties the page's local storage (the
 * token, the appearance, the workspace and environment choices, the avatar).
 * What stays in memory lasts until the page is reloaded.
 */
export function clearAllData(
  memory: readonly MemoryItem[],
  rpcCall: (method: string, params?: Record<string, unknown>) => Promise<RpcCallResult>,
  storage: Store | null,
): void {
  for (const item of memory) void rpcCall('memory/forget', { id: item.id });
  void rpcCall('data/clear', {});
  try {
    storage?.clear();
  } catch {
    // storage that cannot be emptied keeps what it holds
  }
}
