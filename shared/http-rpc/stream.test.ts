// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { KernelEvent } from '../types/index';
import { HttpRpc, type ConnectionState } from './client';
import { EventHub } from './hub';
import { StreamError, type StreamAdapter, type StreamOpenArgs } from './sse';

describe('EventHub', () => {
  const ev = (n: number, kind = 'status'): KernelEvent => ({ kind, text: `t${n}` });

  it('delivers an event text once while it is among the last 200 kept, and again after 200 newer ones', () => {
    const hub = new EventHub(200);
    const seen: KernelEvent[] = [];
    hub.subscribe((e) => seen.push(e));
    expect(hub.push(ev(0))).toBe(true);
    expect(hub.push({ kind: 'status', text: 't0' })).toBe(false);
    for (let i = 1; i <= 199; i++) hub.push(ev(i));
    expect(hub.push(ev(0))).toBe(false); // still the oldest of the 200 kept
    hub.push(ev(200));
    expect(hub.push(ev(0))).toBe(true); // pushed out by 200 newer events
    expect(seen.filter((e) => e.text === 't0')).toHaveLength(2);
    expect(hub.snapshot()).toHaveLength(200);
  });

  it('compares by JSON text, so member order and extra fields make a different event', () => {
    const hub = new EventHub();
    expect(hub.push({ kind: 'status', text: 'a' })).toBe(true);
    expect(hub.push({ text: 'a', kind: 'status' })).toBe(true);
    expect(hub.push({ kind: 'status', text: 'a', session_id: 's' })).toBe(true);
  });

  it('keeps delivering to the other handlers when one throws', () => {
    const hub = new EventHub();
    const seen: string[] = [];
    hub.subscribe(() => {
      throw new Error('boom');
    });
    hub.subscribe((e) => seen.push(String(e.text)));
    expect(hub.push(ev(1))).toBe(true);
    hub.push(ev(2));
    expect(seen).toEqual(['t1', 't2']);
  });

  it('replays the buffer oldest first unless replay is false, then delivers live events', () => {
    const hub = new EventHub();
    hub.push(ev(1));
    hub.push(ev(2));
    const withReplay: unknown[] = [];
    const without: unknown[] = [];
    hub.subscribe((e) => withReplay.push(e.text));
    hub.subscribe((e) => without.push(e.text), { replay: false });
    hub.push(ev(3));
    expect(withReplay).toEqual(['t1', 't2', 't3']);
    expect(without).toEqual(['t3']);
  });

  it('a handler that throws during replay still gets subscribed; unsubscribing stops delivery', () => {
    const hub = new EventHub();
    hub.push(ev(1));
    const seen: unknown[] = [];
    const off = hub.subscribe((e) => {
      seen.push(e.text);
      throw new Error('x');
    });
    hub.push(ev(2));
    off();
    hub.push(ev(3));
    expect(seen).toEqual(['t1', 't2']);
  });

  it('counts a handler subscribed twice once', () => {
    const hub = new EventHub();
    const h = vi.fn();
    hub.subscribe(h, { replay: false });
    hub.subscribe(h, { replay: false });
    hub.push(ev(1));
    expect(h).toHaveBeenCalledTimes(1);
  });
});

/** A stream adapter driven by the test: each open is recorded and can be opened, fed or failed. */
class FakeAdapter implements StreamAdapter {
  streams: Array<StreamOpenArgs & { closed: boolean }> = [];
  open(args: StreamOpenArgs) {
    const s = { ...args, closed: false };
    this.streams.push(s);
    return { close: () => void (s.closed = true) };
  }
  get last() {
    return this.streams[this.streams.length - 1];
  }
  get live() {
    return this.streams.filter((s) => !s.closed);
  }
}

function setup(token = 'tok') {
  const adapter = new FakeAdapter();
  const rpc = new HttpRpc({ baseUrl: 'http://gw/', token, adapter });
  const states: ConnectionState[] = [];
  rpc.onStateChange((s) => states.push(s));
  const events: KernelEvent[] = [];
  rpc.subscribe((e) => events.push(e));
  return { adapter, rpc, states, events };
}

const settled = async <T>(p: Promise<T>) => {
  let outcome: { ok: true; value: T } | { ok: false; error: Error } | 'pending' = 'pending';
  p.then((value) => (outcome = { ok: true, value }), (error) => (outcome = { ok: false, error }));
  await Promise.resolve();
  await Promise.resolve();
  return outcome;
};

describe('HttpRpc connection', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(Math, 'random').mockReturnValue(0.5); // no jitter unless a test says so
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('opens /events with the bearer token, completes the connect and reports idle → connecting → open', async () => {
    const { adapter, rpc, states } = setup();
    expect(rpc.state).toBe('idle');
    const p = rpc.connect();
    expect(adapter.last.url).toBe('http://gw/events');
    expect(adapter.last.headers).toEqual({ Authorization: 'Bearer tok' });
    adapter.last.onOpen!();
    await expect(p).resolves.toBeUndefined();
    expect(states).toEqual(['connecting', 'open']);
  });

  it('sends no Authorization header with an empty token', () => {
    const { adapter, rpc } = setup('');
    void rpc.connect();
    expect(adapter.last.headers).toEqual({});
  });

  it('turns messages into events: notifications and bare events pass, unknown kinds too; junk is dropped', () => {
    const { adapter, rpc, events } = setup();
    void rpc.connect();
    adapter.last.onOpen!();
    const s = adapter.last;
    s.onMessage('{"jsonrpc":"2.0","method":"event","params":{"kind":"status","text":"a","session_id":"s1"}}');
    s.onMessage('{"kind":"brand_new_kind","x":1}');
    s.onMessage('not json');
    s.onMessage('{"kind":"status","params":{"text":"no kind inside"}}');
    s.onMessage('[1,2]');
    s.onMessage('{"kind":"status","text":"a","session_id":"s1"}'); // a repeat of the first
    expect(events).toEqual([
      { kind: 'status', text: 'a', session_id: 's1' },
      { kind: 'brand_new_kind', x: 1 },
    ]);
  });

  it('completes a connect while open at once without opening another stream', async () => {
    const { adapter, rpc } = setup();
    void rpc.connect();
    adapter.last.onOpen!();
    await expect(rpc.connect()).resolves.toBeUndefined();
    expect(adapter.streams).toHaveLength(1);
  });

  it('goes through reconnecting, not connecting, when connecting after a disconnect', async () => {
    const { adapter, rpc, states } = setup();
    void rpc.connect();
    adapter.last.onOpen!();
    rpc.disconnect();
    const p = rpc.connect();
    adapter.last.onOpen!();
    await p;
    expect(states).toEqual(['connecting', 'open', 'closed', 'reconnecting', 'open']);
    expect(adapter.live).toHaveLength(1);
  });

  it('fails a waiting connect with "disconnected" on disconnect, and nothing reconnects', async () => {
    const { adapter, rpc, states } = setup();
    const p = rpc.connect();
    rpc.disconnect();
    await expect(p).rejects.toThrow('disconnected');
    adapter.streams[0].onError(new Error('late failure of the closed stream'));
    await vi.advanceTimersByTimeAsync(120_000);
    expect(adapter.streams).toHaveLength(1);
    expect(states).toEqual(['connecting', 'closed']);
  });

  it('fails the waiting connects with the stream error, then reopens with back-off 1 s, 2 s, 4 s … capped at 30 s', async () => {
    const { adapter, rpc, states } = setup();
    const a = settled(rpc.connect());
    const b = settled(rpc.connect());
    adapter.last.onError(new Error('SSE stream failed: HTTP 401'));
    expect(await a).toMatchObject({ ok: false, error: { message: 'SSE stream failed: HTTP 401' } });
    expect(await b).toMatchObject({ ok: false });
    expect(rpc.state).toBe('reconnecting');

    for (const expected of [1000, 2000, 4000, 8000, 16000, 30000, 30000]) {
      const before = adapter.streams.length;
      await vi.advanceTimersByTimeAsync(expected - 1);
      expect(adapter.streams.length).toBe(before);
      await vi.advanceTimersByTimeAsync(1);
      expect(adapter.streams.length).toBe(before + 1);
      // A refused token is retried with the same token.
      expect(adapter.last.headers.Authorization).toBe('Bearer tok');
      adapter.last.onError(new Error('SSE stream failed: HTTP 401'));
    }
    expect(states).toEqual(['connecting', 'reconnecting']);
  });

  it('starts the back-off again from 1 s after a stream has opened', async () => {
    const { adapter, rpc } = setup();
    void rpc.connect().catch(() => {});
    adapter.last.onError(new Error('x'));
    await vi.advanceTimersByTimeAsync(1000);
    adapter.last.onError(new Error('x'));
    await vi.advanceTimersByTimeAsync(2000);
    adapter.last.onOpen!();
    expect(rpc.state).toBe('open');
    adapter.last.onError(new Error('SSE stream ended'));
    const before = adapter.streams.length;
    await vi.advanceTimersByTimeAsync(1000);
    expect(adapter.streams.length).toBe(before + 1);
  });

  it.each([
    [0, 800],
    [0.999999, 1200],
  ])('spreads the first delay by the jitter (random %f → %i ms)', async (r, delay) => {
    vi.mocked(Math.random).mockReturnValue(r);
    const { adapter, rpc } = setup();
    void rpc.connect().catch(() => {});
    adapter.last.onError(new Error('SSE stream ended'));
    await vi.advanceTimersByTimeAsync(delay - 1);
    expect(adapter.streams).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(adapter.streams).toHaveLength(2);
  });

  it('keeps one stream: a new open closes the old one, whose late callbacks are ignored', async () => {
    const { adapter, rpc, events } = setup();
    void rpc.connect().catch(() => {});
    const first = adapter.last;
    void rpc.connect(); // replaces the one under way
    expect(first.closed).toBe(true);
    first.onOpen!();
    first.onMessage('{"kind":"status","text":"stale"}');
    first.onError(new Error('stale failure'));
    expect(rpc.state).toBe('reconnecting');
    expect(events).toEqual([]);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(adapter.streams).toHaveLength(2);
  });

  it('a connect during the back-off opens now and cancels the pending reopen', async () => {
    const { adapter, rpc } = setup();
    void rpc.connect().catch(() => {});
    adapter.last.onError(new Error('x'));
    const p = rpc.connect();
    adapter.last.onOpen!();
    await p;
    await vi.advanceTimersByTimeAsync(60_000);
    expect(adapter.streams).toHaveLength(2);
    expect(adapter.live).toHaveLength(1);
  });

  it('keeps the replay buffer across reconnects, so a replayed event is not delivered twice', async () => {
    const { adapter, rpc, events } = setup();
    void rpc.connect();
    adapter.last.onOpen!();
    adapter.last.onMessage('{"kind":"turn_end","session_id":"s","turn_id":"t1","cost_usd":0.1}');
    adapter.last.onError(new Error('SSE stream ended'));
    await vi.advanceTimersByTimeAsync(1000);
    adapter.last.onOpen!();
    adapter.last.onMessage('{"kind":"turn_end","session_id":"s","turn_id":"t1","cost_usd":0.1}');
    adapter.last.onMessage('{"kind":"turn_start","session_id":"s","turn_id":"t2"}');
    expect(events.map((e) => e.turn_id)).toEqual(['t1', 't2']);
    const late: unknown[] = [];
    rpc.subscribe((e) => late.push(e.turn_id));
    expect(late).toEqual(['t1', 't2']);
  });

  it('swallows a throwing state handler and still tells the others', () => {
    const { adapter, rpc, states } = setup();
    rpc.onStateChange(() => {
      throw new Error('boom');
    });
    const other: ConnectionState[] = [];
    const off = rpc.onStateChange((s) => other.push(s));
    void rpc.connect();
    off();
    adapter.last.onOpen!();
    expect(states).toEqual(['connecting', 'open']);
    expect(other).toEqual(['connecting']);
  });

  it('tells the stream-error listeners of each failure of the stream, but not of its own closing', async () => {
    const { adapter, rpc } = setup();
    const seen: Error[] = [];
    const off = rpc.onStreamError((err) => seen.push(err));
    rpc.onStreamError(() => {
      throw new Error('a failing listener');
    });
    void rpc.connect().catch(() => {});
    const refused = new StreamError('SSE stream failed: HTTP 401', 'status', 401);
    adapter.last.onError(refused);
    await vi.advanceTimersByTimeAsync(1000);
    adapter.last.onError(new TypeError('Failed to fetch'));
    expect(seen).toEqual([refused, new TypeError('Failed to fetch')]);
    expect(rpc.state).toBe('reconnecting');
    off();
    await vi.advanceTimersByTimeAsync(2000);
    adapter.last.onError(new Error('x'));
    rpc.disconnect();
    expect(seen).toHaveLength(2);
  });

  it('reopens a stream that fell silent for 45 s with the usual back-off', async () => {
    const opened: Array<ReadableStreamDefaultController<Uint8Array>> = [];
    vi.stubGlobal(
      'fetch',
      vi.fn(async (_u: string, init: RequestInit) => {
        const body = new ReadableStream<Uint8Array>({ start: (c) => void opened.push(c) });
        const stream = () => opened[opened.length - 1];
        init.signal!.addEventListener('abort', () => stream().error(new DOMException('aborted', 'AbortError')));
        return new Response(body, { status: 200 });
      }),
    );
    const rpc = new HttpRpc({ baseUrl: 'http://gw', token: 't' });
    const states: ConnectionState[] = [];
    rpc.onStateChange((state) => states.push(state));
    const failures: Error[] = [];
    rpc.onStreamError((err) => failures.push(err));
    await rpc.connect();
    // A half-open connection: not even the heartbeat gets through.
    await vi.advanceTimersByTimeAsync(44_999);
    expect(rpc.state).toBe('open');
    await vi.advanceTimersByTimeAsync(1);
    expect(rpc.state).toBe('reconnecting');
    expect(failures).toMatchObject([{ name: 'StreamError', reason: 'silent' }]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(opened).toHaveLength(2);
    expect(states).toEqual(['connecting', 'open', 'reconnecting', 'open']);
    rpc.disconnect();
    vi.unstubAllGlobals();
  });

  it('opens the next stream with a token set in the meantime', () => {
    const { adapter, rpc } = setup('old');
    void rpc.connect();
    adapter.last.onOpen!();
    rpc.setToken('new');
    rpc.disconnect();
    void rpc.connect();
    expect(adapter.last.headers.Authorization).toBe('Bearer new');
  });
});
