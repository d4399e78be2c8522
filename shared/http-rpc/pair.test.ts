// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { RpcError } from './errors';
import { pairAndConnect, tidewrightLink } from './pair';

interface Gateway {
  pair: (init: RequestInit) => Response | Promise<Response>;
  events?: (init: RequestInit) => Response;
}

/** A fake gateway behind fetch: POST /pair and GET /events, every request logged. */
function gateway({ pair, events }: Gateway) {
  const log: Array<{ url: string; method: string; headers: Record<string, string>; body?: string }> = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit) => {
      log.push({ url, method: String(init.method), headers: init.headers as Record<string, string>, body: init.body as string | undefined });
      if (url.endsWith('/pair')) return pair(init);
      if (url.endsWith('/events') && events) return events(init);
      throw new TypeError('fetch failed');
    }),
  );
  return log;
}

const openStream = () =>
  new Response(new ReadableStream({ start() {} }), { status: 200, headers: { 'Content-Type': 'text/event-stream' } });
const pairAnswer = (body: unknown, status = 200) => () => new Response(JSON.stringify(body), { status });

describe('pairAndConnect', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  it.each([
    ['127.0.0.1:47820', 'http://127.0.0.1:47820/pair'],
    ['http://127.0.0.1:47820/some/path/', 'http://127.0.0.1:47820/pair'],
    ['localhost:9', 'http://localhost:9/pair'],
  ])('posts the code to the origin of %s', async (url, expected) => {
    const log = gateway({ pair: pairAnswer({ token: 'tok', port: 47901 }), events: openStream });
    const { client, token, port } = await pairAndConnect(url, '012345');
    client.disconnect();
    expect(log[0]).toEqual({
      url: expected,
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: '{"code":"012345"}',
    });
    expect({ token, port }).toEqual({ token: 'tok', port: 47901 });
  });

  it('proves the token with one stream on the answered port, and answers a connected client', async () => {
    const log = gateway({ pair: pairAnswer({ token: 'tok', port: 47901 }), events: openStream });
    const { client } = await pairAndConnect('http://127.0.0.1:47820', '111111');
    expect(client.state).toBe('open');
    expect(client.baseUrl).toBe('http://127.0.0.1:47901');
    expect(log[1]).toMatchObject({ url: 'http://127.0.0.1:47901/events', method: 'GET' });
    expect(log[1].headers.Authorization).toBe('Bearer tok');
    client.disconnect();
  });

  it.each([
    ['port 0', { token: 'tok', port: 0 }],
    ['an empty token', { token: '', port: 47901 }],
    ['no token', { port: 47901 }],
    ['no port', { token: 'tok' }],
    ['null', null],
  ])('fails with -32011 on an answer with %s', async (_n, body) => {
    const log = gateway({ pair: pairAnswer(body), events: openStream });
    const err = await pairAndConnect('127.0.0.1:47820', '111111').catch((e) => e);
    expect(err).toBeInstanceOf(RpcError);
    expect(err).toMatchObject({ message: 'pairing failed: bad response', code: -32011 });
    expect(log).toHaveLength(1);
  });

  it.each([
    ['a wrong code', 403, {}, { status: 403 }],
    ['a lock that says how long', 429, { 'Retry-After': '30' }, { status: 429, retryAfterMs: 30_000 }],
    ['a lock that does not say', 429, {}, { status: 429 }],
    ['a lock with a date for Retry-After', 429, { 'Retry-After': 'Wed, 21 Oct 2015 07:28:00 GMT' }, { status: 429 }],
  ])('fails with -32010 on %s, without retrying, carrying the status', async (_n, status, headers, data) => {
    const log = gateway({ pair: () => new Response('{"error":"no"}', { status, headers }) });
    const err = await pairAndConnect('127.0.0.1:47820', '000000').catch((e) => e);
    expect(err).toMatchObject({ name: 'RpcError', message: `pairing failed: HTTP ${status}`, code: -32010 });
    expect(err.data).toEqual(data);
    expect(log).toHaveLength(1);
  });

  it('passes a network failure and a non-JSON body on unchanged', async () => {
    gateway({ pair: () => Promise.reject(new TypeError('fetch failed')) });
    await expect(pairAndConnect('127.0.0.1:1', '1')).rejects.toThrow(TypeError);
    gateway({ pair: () => new Response('<html>', { status: 200 }) });
    await expect(pairAndConnect('127.0.0.1:1', '1')).rejects.toThrow(SyntaxError);
  });

  it('gives up after 10 s and fails like a network failure', async () => {
    gateway({
      pair: (init) =>
        new Promise((_, reject) =>
          init.signal!.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError'))),
        ),
    });
    const p = pairAndConnect('127.0.0.1:1', '1').catch((e) => e);
    await vi.advanceTimersByTimeAsync(10_000);
    const err = await p;
    expect(err).toBeInstanceOf(TypeError);
    expect(err).not.toBeInstanceOf(RpcError);
    expect(err.message).toBe('pairing request timed out after 10000ms');
  });

  it('fails with the stream error when the new token cannot open the stream, leaving nothing reconnecting', async () => {
    const log = gateway({ pair: pairAnswer({ token: 'tok', port: 47901 }), events: () => new Response('no', { status: 401 }) });
    await expect(pairAndConnect('127.0.0.1:47820', '111111')).rejects.toThrow('SSE stream failed: HTTP 401');
    const requests = log.length;
    await vi.advanceTimersByTimeAsync(120_000);
    expect(log).toHaveLength(requests);
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('tidewrightLink', () => {
  it.each([
    ['plain', 'abcXYZ09', 'tidewright://192.168.1.5:47820?token=abcXYZ09'],
    ['a space and a plus sign', 'a b+c', 'tidewright://192.168.1.5:47820?token=a%20b%2Bc'],
    ['the unreserved marks kept', "-_.!~*'()", "tidewright://192.168.1.5:47820?token=-_.!~*'()"],
    ['reserved characters and UTF-8', '/?&=#é', 'tidewright://192.168.1.5:47820?token=%2F%3F%26%3D%23%C3%A9'],
  ])('escapes %s', (_n, token, link) => {
    expect(tidewrightLink('192.168.1.5', 47820, token)).toBe(link);
  });
});
