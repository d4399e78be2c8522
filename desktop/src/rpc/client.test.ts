import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BASE_URL, createRpc, loadToken, saveToken } from './client';

describe('gateway token storage', () => {
  beforeEach(() => localStorage.clear());
  afterEach(() => {
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
  });

  it('stores a token under "tidewright.token" and reads it back', () => {
    expect(loadToken()).toBe('');
    saveToken('abc');
    expect(localStorage.getItem('tidewright.token')).toBe('abc');
    expect(loadToken()).toBe('abc');
  });

  it('removes the key for an empty token', () => {
    saveToken('abc');
    saveToken('');
    expect(localStorage.getItem('tidewright.token')).toBeNull();
    expect(loadToken()).toBe('');
  });

  it('swallows storage failures: reads answer "" and writes do nothing', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    expect(loadToken()).toBe('');
    expect(() => saveToken('abc')).not.toThrow();
  });
});

describe('createRpc', () => {
  beforeEach(() => localStorage.clear());
  afterEach(() => vi.unstubAllGlobals());

  async function headersOfFirstCall(): Promise<Record<string, string>> {
    const fetchMock = vi.fn(async () => new Response('{"result":{}}', { status: 200 }));
    vi.stubGlobal('fetch', fetchMock);
    const handle = createRpc();
    expect(handle.baseUrl).toBe(BASE_URL);
    await handle.client.call('app/health');
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('http://127.0.0.1:47820/rpc');
    return init.headers as Record<string, string>;
  }

  it('makes a client on the gateway address with the stored token', async () => {
    saveToken('stored');
    expect((await headersOfFirstCall()).Authorization).toBe('Bearer stored');
  });

  it('sends no Authorization header on the next start after the token was cleared', async () => {
    saveToken('stored');
    saveToken('');
    expect(await headersOfFirstCall()).not.toHaveProperty('Authorization');
  });
});
