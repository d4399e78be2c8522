import { describe, expect, it, vi } from 'vitest';
import type { KernelConfig, MemoryItem } from '@tidewright/shared/types';
import { AVATAR_KEY, avatarLetter, clearAllData, nicknameOf, profilePatch, readAvatar, storeAvatar } from './account';

function memoryStorage(): Storage {
  const data = new Map<string, string>();
  return {
    get length() {
      return data.size;
    },
    key: (i: number) => Array.from(data.keys())[i] ?? null,
    getItem: (k: string) => data.get(k) ?? null,
    setItem: (k: string, v: string) => void data.set(k, v),
    removeItem: (k: string) => void data.delete(k),
    clear: () => data.clear(),
  };
}

describe('avatar', () => {
  it('is stored and read back under tidewright.avatar', () => {
    const storage = memoryStorage();
    expect(readAvatar(storage)).toBe('');
    expect(storeAvatar(storage, 'data:image/png;base64,AAAA')).toBe(true);
    expect(storage.getItem(AVATAR_KEY)).toBe('data:image/png;base64,AAAA');
    expect(readAvatar(storage)).toBe('data:image/png;base64,AAAA');
  });

  it('an image that does not fit says so; storage that cannot be read gives none', () => {
    const full = { ...memoryStorage(), setItem: () => { throw new DOMException('quota', 'QuotaExceededError'); } };
    expect(storeAvatar(full, 'data:image/png;base64,' + 'A'.repeat(100))).toBe(false);
    expect(storeAvatar(null, 'data:image/png;base64,AAAA')).toBe(false);
    expect(readAvatar({ ...memoryStorage(), getItem: () => { throw new Error('denied'); } })).toBe('');
  });

  it.each([
    [' alice', 'A'],
    ['张三', '张'],
    ['   ', 'W'],
    ['', 'W'],
  ])('the letter of %j is %s', (nickname, letter) => {
    expect(avatarLetter(nickname)).toBe(letter);
  });
});

describe('nickname', () => {
  it.each([
    [{ profile: { nickname: 'Nick' }, user_name: 'User' }, 'Nick'],
    [{ profile: { nickname: '' }, user_name: 'User' }, 'User'],
    [{ user_name: 'User' }, 'User'],
    [{}, ''],
  ])('%j reads %j', (config, nickname) => {
    expect(nicknameOf(config as KernelConfig)).toBe(nickname);
  });

  it('the save keeps the profile’s other fields and writes the trimmed name to both keys', () => {
    const config = { profile: { nickname: 'old', email: 'a@example.org', locale: 'zh-CN' } } as KernelConfig;
    expect(profilePatch(config, '  新名字 ')).toEqual({
      profile: { nickname: '新名字', email: 'a@example.org', locale: 'zh-CN' },
      user_name: '新名字',
    });
    expect(profilePatch(null, 'x')).toEqual({ profile: { nickname: 'x' }, user_name: 'x' });
  });
});

describe('clearing all data', () => {
  it('forgets every loaded memory item, clears the kernel’s data, then empties local storage; nothing is awaited', () => {
    const storage = memoryStorage();
    for (const key of ['tidewright.token', 'tidewright.appearance', 'tidewright.workspace', 'tidewright.env', AVATAR_KEY]) {
      storage.setItem(key, 'x');
    }
    const order: string[] = [];
    const rpcCall = vi.fn((method: string, params?: Record<string, unknown>) => {
      order.push(method + ' ' + JSON.stringify(params));
      return new Promise<never>(() => {});
    });
    const clear = storage.clear.bind(storage);
    storage.clear = () => {
      order.push('storage cleared');
      clear();
    };
    const memory = [{ id: 3 }, { id: 7 }] as MemoryItem[];
    clearAllData(memory, rpcCall, storage);
    expect(order).toEqual(['memory/forget {"id":3}', 'memory/forget {"id":7}', 'data/clear {}', 'storage cleared']);
    expect(storage.length).toBe(0);
  });

  it('storage that refuses to be emptied is ignored', () => {
    const rpcCall = vi.fn(async () => ({ ok: true as const, result: {} }));
    const storage = { ...memoryStorage(), clear: () => { throw new Error('denied'); } };
    expect(() => clearAllData([], rpcCall, storage)).not.toThrow();
    expect(rpcCall).toHaveBeenCalledWith('data/clear', {});
  });
});
