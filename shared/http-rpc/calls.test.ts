// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { HttpRpc } from './client';
import { RpcError } from './errors';

type FetchArgs = [string, RequestInit];

function json(body: unknown, status = 200): Response {
  return new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });
}

/** A fetch that answers from a script, one entry per request, and records what was sent. */
function scriptedFetch(...script: Array<Response | Error | ((init: RequestInit) => Promise<Response>)>) {
  const calls: FetchArgs[] = [];
  const fn = vi.fn(async (url: string, init: RequestInit) => {
    calls.push([url, init]);
    const step = script.shift();
    if (step === undefined) throw new Error('unexpected request');
    if (step instanceof Error) throw step;
    if (typeof step === 'function') return step(init);
    return step;
  });
  vi.stubGlobal('fetch', fn);
  return calls;
}

/** A fetch that never answers until its signal aborts, like a hung server. */
function hang(init: RequestInit): Promise<Response> {
  return new Promise((_, reject) => {
    init.signal!.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
  });
}

const headersOf = (init: RequestInit) => init.headers as Record<string, string>;

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('HttpRpc calls: the request', () => {
  it.each([
    ['http://gw:1', 'http://gw:1/rpc'],
    ['http://gw:1/', 'http://gw:1/rpc'],
    ['http://gw:1///', 'http://gw:1/rpc'],
  ])('base %s posts to %s', async (baseUrl, expected) => {
    const calls = scriptedFetch(json({ result: 1 }));
    await new HttpRpc({ baseUrl }).call('app/health');
    expect(calls[0][0]).toBe(expected);
  });

  it('sends the envelope in order, counting ids from 1 per client, with undefined params left out', async () => {
    const calls = scriptedFetch(json({ result: {} }), json({ result: {} }), json({ result: {} }));
    const rpc = new HttpRpc({ baseUrl: 'http://gw', token: 't' });
    await rpc.call('app/health');
    await rpc.call('approval/respond', { call_id: 'c', approved: true, note: undefined });
    await new HttpRpc({ baseUrl: 'http://gw' }).call('memory/list', { limit: 100, offset: 0 });
    expect(calls.map(([, init]) => init.body)).toEqual([
      '{"jsonrpc":"2.0","id":1,"method":"app/health","params":{}}',
      '{"jsonrpc":"2.0","id":2,"method":"approval/respond","params":{"call_id":"c","approved":true}}',
      '{"jsonrpc":"2.0","id":1,"method":"memory/list","params":{"limit":100,"offset":0}}',
    ]);
    expect(calls[0][1].method).toBe('POST');
  });

  it.each([
    ['a token', 'abc', { 'Content-Type': 'application/json', Authorization: 'Bearer abc' }],
    ['an empty token', '', { 'Content-Type': 'application/json' }],
  ])('with %s sends exactly these headers', async (_n, token, expected) => {
    const calls = scriptedFetch(json({ result: 1 }));
    await new HttpRpc({ baseUrl: 'http://gw', token }).call('app/health');
    expect(headersOf(calls[0][1])).toEqual(expected);
  });

  it('uses a token set later for the next request', async () => {
    const calls = scriptedFetch(json({ result: 1 }), json({ result: 1 }));
    const rpc = new HttpRpc({ baseUrl: 'http://gw', token: 'old' });
    await rpc.call('app/health');
    rpc.setToken('new');
    await rpc.call('app/health');
    expect(calls.map(([, init]) => headersOf(init).Authorization)).toEqual(['Bearer old', 'Bearer new']);
  });
});

describe('HttpRpc calls: answers', () => {
  it.each([
    ['the result', { jsonrpc: '2.0', id: 1, result: { ok: 1 } }, { ok: 1 }],
    ['nothing when result is absent', { jsonrpc: '2.0', id: 99 }, undefined],
    ['the result when error is null', { error: null, result: 5 }, 5],
  ])('resolves with %s', async (_n, body, expected) => {
    scriptedFetch(json(body));
    await expect(new HttpRpc({ baseUrl: 'http://gw' }).call('app/health')).resolves.toEqual(expected);
  });

  it.each([
    ['both error and result', { error: { code: -32601, message: 'no such method', data: { m: 1 } }, result: 1 }, 'no such method', -32601, { m: 1 }],
    ['an error without message or code', { error: { foo: 1 } }, 'rpc error', -32000, undefined],
    ['an empty message and code 0, kept as given', { error: { message: '', code: 0 } }, '', 0, undefined],
  ])('fails with an RpcError for %s', async (_n, body, message, code, data) => {
    scriptedFetch(json(body));
    const err = await new HttpRpc({ baseUrl: 'http://gw' }).call('app/health').catch((e) => e);
    expect(err).toBeInstanceOf(RpcError);
    expect(err).toMatchObject({ name: 'RpcError', message, code });
    expect(err.data).toEqual(data);
  });

  it('leaves data absent unless the kernel sent one', async () => {
    scriptedFetch(json({ error: { message: 'x', code: 1 } }));
    const err = await new HttpRpc({ baseUrl: 'http://gw' }).call('app/health').catch((e) => e);
    expect('data' in err).toBe(false);
  });

  it.each([
    [401, 'unauthorized', -32001],
    [500, 'HTTP 500', -32002],
    [404, 'HTTP 404', -32002],
  ])('status %i fails with %s (%i) and is never retried', async (status, message, code) => {
    const calls = scriptedFetch(new Response('nope', { status }), json({ result: 1 }));
    const err = await new HttpRpc({ baseUrl: 'http://gw' }).call('app/health').catch((e) => e);
    expect(err).toBeInstanceOf(RpcError);
    expect(err).toMatchObject({ message, code });
    expect(calls).toHaveLength(1);
  });

  it('a 2xx body that is not JSON fails with the parser error, not an RpcError', async () => {
    scriptedFetch(new Response('<html>', { status: 200 }));
    const err = await new HttpRpc({ baseUrl: 'http://gw' }).call('app/health').catch((e) => e);
    expect(err).toBeInstanceOf(SyntaxError);
  });
});

describe('HttpRpc calls: the single retry and the one timer', () => {
  beforeEach(() => vi.useFakeTimers());

  it('resends once after 250 ms with the same id and body when the first send fails in the network', async () => {
    const calls = scriptedFetch(new TypeError('fetch failed'), json({ result: 'second' }));
    const p = new HttpRpc({ baseUrl: 'http://gw' }).call('session/list');
    await vi.advanceTimersByTimeAsync(249);
    expect(calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    await expect(p).resolves.toBe('second');
    expect(calls).toHaveLength(2);
    expect(calls[1][1].body).toBe(calls[0][1].body);
    expect(JSON.parse(calls[1][1].body as string).id).toBe(1);
  });

  it('passes a network failure on both attempts through unchanged', async () => {
    const second = new TypeError('fetch failed again');
    scriptedFetch(new TypeError('fetch failed'), second);
    const p = new HttpRpc({ baseUrl: 'http://gw' }).call('app/health').catch((e) => e);
    await vi.advanceTimersByTimeAsync(250);
    expect(await p).toBe(second);
  });

  it('fails with the time-out at once when the timer fires during the pause', async () => {
    const calls = scriptedFetch(new TypeError('fetch failed'), json({ result: 1 }));
    const p = new HttpRpc({ baseUrl: 'http://gw', requestTimeoutMs: 100 }).call('app/health').catch((e) => e);
    await vi.advanceTimersByTimeAsync(100);
    const err = await p;
    expect(err).toBeInstanceOf(RpcError);
    expect(err).toMatchObject({ message: 'request timeout after 100ms', code: -32003 });
    expect(calls).toHaveLength(1);
  });

  it.each([
    ['the client default', {}, undefined, 30000],
    ['the client option', { requestTimeoutMs: 5000 }, undefined, 5000],
    ['the call option', { requestTimeoutMs: 5000 }, 1234, 1234],
  ])('times out a hung request after %s', async (_n, opts, timeoutMs, expected) => {
    scriptedFetch(hang);
    const rpc = new HttpRpc({ baseUrl: 'http://gw', ...opts });
    const p = rpc.call('app/health', {}, timeoutMs === undefined ? undefined : { timeoutMs }).catch((e) => e);
    await vi.advanceTimersByTimeAsync(expected - 1);
    await vi.advanceTimersByTimeAsync(1);
    expect(await p).toMatchObject({ message: `request timeout after ${expected}ms`, code: -32003 });
  });

  it('leaves no timer behind once a call has ended', async () => {
    scriptedFetch(json({ result: 1 }));
    await new HttpRpc({ baseUrl: 'http://gw' }).call('app/health');
    expect(vi.getTimerCount()).toBe(0);
  });
});
