import { describe, expect, it } from 'vitest';
import { localStorageOrNull } from './storage';

describe('localStorageOrNull', () => {
  it('answers the page storage', () => {
    expect(localStorageOrNull()).toBe(globalThis.localStorage);
  });

  it('answers null where reaching the storage throws', () => {
    const own = Object.getOwnPropertyDescriptor(globalThis, 'localStorage');
    Object.defineProperty(globalThis, 'localStorage', {
      configurable: true,
      get() {
        throw new DOMException('denied', 'SecurityError');
      },
    });
    try {
      expect(localStorageOrNull()).toBeNull();
    } finally {
      if (own) Object.defineProperty(globalThis, 'localStorage', own);
      else delete (globalThis as { localStorage?: Storage }).localStorage;
    }
  });
});
