// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';
import { FetchSseAdapter, SseDecoder, StreamError, parseSseFrames } from './sse';

describe('parseSseFrames', () => {
  it.each([
    ['no space after the colon', 'data:x\n\n', ['x']],
    ['one space after the colon', 'data: x\n\n', ['x']],
    ['two spaces after the colon (one stays)', 'data:  x\n\n', [' x']],
    ['an empty data line', 'data:\n\n', ['']],
    ['two data lines joined with LF', 'data: a\ndata: b\n\n', ['a\nb']],
    ['event, id and retry lines ignored', 'event: rpc\nid: 7\nretry: 10\ndata: a\n\n', ['a']],
    ['a comment-only frame (heartbeat)', ': ping\n\n', []],
    ['an event-name-only frame', 'event: rpc\n\n', []],
    ['CR LF line ends', 'data: a\r\ndata: b\r\n\r\ndata: c\r\n\r\n', ['a\nb', 'c']],
    ['a lone CR inside the text', 'data: a\rb\n\n', ['a\rb']],
    ['extra blank lines between frames', 'data: a\n\n\n\ndata: b\n\n', ['a', 'b']],
    ['a line that merely starts like data', 'datum: x\ndata: y\n\n', ['y']],
  ])('%s', (_n, text, messages) => {
    expect(parseSseFrames(text)).toEqual({ messages, rest: '' });
  });

  it('keeps the text after the last blank line as the rest', () => {
    expect(parseSseFrames('data: a\n\ndata: b\n')).toEqual({ messages: ['a'], rest: 'data: b\n' });
    expect(parseSseFrames('data: partial')).toEqual({ messages: [], rest: 'data: partial' });
  });

  it('finishes a frame whose rest is carried into the next chunk', () => {
    const first = parseSseFrames('data: {"kind":"st');
    const second = parseSseFrames(first.rest + 'atus"}\n\n');
    expect([...first.messages, ...second.messages]).toEqual(['{"kind":"status"}']);
  });

  it('treats CR LF split across chunks as one line end', () => {
    const first = parseSseFrames('data: a\r\n\r');
    const second = parseSseFrames(first.rest + '\n');
    expect([...first.messages, ...second.messages]).toEqual(['a']);
  });
});

describe('SseDecoder (the stream reader)', () => {
  const sample =
    'event: rpc\r\ndata: {"kind":"status","text":"héllo ✓ 🌊"}\r\n\r\n: heartbeat\n\n' +
    'data:one\ndata:  two\n\ndata: a\rb\n\n\n\ndata: last\r\n\r\ndata: unfinished';

  it('yields what parseSseFrames yields for every split of the text into two chunks', () => {
    const expected = parseSseFrames(sample).messages;
    expect(expected).toHaveLength(4);
    for (let cut = 0; cut <= sample.length; cut++) {
      const d = new SseDecoder();
      const got = [...d.push(sample.slice(0, cut)), ...d.push(sample.slice(cut))];
      expect(got, `cut at ${cut}`).toEqual(expected);
    }
  });

  it('yields the same messages fed one character at a time', () => {
    const d = new SseDecoder();
    const out: string[] = [];
    for (const ch of sample) d.push(ch, out);
    expect(out).toEqual(parseSseFrames(sample).messages);
  });
});

/** A response whose body delivers the given byte chunks, then ends (or stays open). */
function streamResponse(chunks: Uint8Array[], { status = 200, end = true } = {}) {
  const body = new ReadableStream<Uint8Array>({
    start(controller) {
      for (const c of chunks) controller.enqueue(c);
      if (end) controller.close();
    },
  });
  return new Response(body, { status, headers: { 'Content-Type': 'text/event-stream' } });
}

/**
 * Resolves once every promise callback queued so far, and every one those
 * queue in turn, has run: the adapter answers a chunk it has read through
 * such callbacks only, so by then it has done all it would do with it.
 */
function afterQueuedCallbacks(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

function recorder() {
  const log: string[] = [];
  let failed: (err: Error) => void = () => {};
  const failure = new Promise<Error>((r) => (failed = r));
  return {
    log,
    failure,
    args: (url = 'http://gw/events', headers: Record<string, string> = {}) => ({
      url,
      headers,
      onOpen: () => log.push('open'),
      onMessage: (m: string) => log.push(`msg:${m}`),
      onError: (e: Error) => {
        log.push(`error:${e.message}`);
        failed(e);
      },
    }),
  };
}

describe('FetchSseAdapter', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  it('opens with Accept and the given headers, delivers messages in order, and reports a normal end as "SSE stream ended"', async () => {
    const bytes = new TextEncoder().encode('data: {"kind":"status","text":"🌊"}\n\ndata: b\n\ndata: dropped');
    // Split inside the four-byte character and between frames.
    const cut = bytes.indexOf(0xf0) + 2;
    const fetchMock = vi.fn(async () => streamResponse([bytes.slice(0, cut), bytes.slice(cut)]));
    vi.stubGlobal('fetch', fetchMock);
    const r = recorder();
    new FetchSseAdapter().open(r.args('http://gw/events', { Authorization: 'Bearer t' }));
    await r.failure;
    expect(r.log).toEqual(['open', 'msg:{"kind":"status","text":"🌊"}', 'msg:b', 'error:SSE stream ended']);
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('http://gw/events');
    expect(init.method).toBe('GET');
    expect(init.headers).toEqual({ Accept: 'text/event-stream', Authorization: 'Bearer t' });
  });

  it.each([
    ['a refused token', () => new Response('no', { status: 401 }), 'SSE stream failed: HTTP 401', { reason: 'status', status: 401 }],
    ['a server error', () => new Response('no', { status: 503 }), 'SSE stream failed: HTTP 503', { reason: 'status', status: 503 }],
    ['an answer without a body', () => new Response(null, { status: 200 }), 'SSE stream has no body', { reason: 'no-body' }],
  ])('fails without opening on %s, with a typed stream error', async (_n, answer, message, typed) => {
    vi.stubGlobal('fetch', vi.fn(async () => answer()));
    const r = recorder();
    new FetchSseAdapter().open(r.args());
    const err = await r.failure;
    expect(r.log).toEqual([`error:${message}`]);
    expect(err).toBeInstanceOf(StreamError);
    expect(err).toMatchObject({ name: 'StreamError', ...typed });
  });

  it('passes a network failure on', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => Promise.reject(new TypeError('fetch failed'))));
    const r = recorder();
    new FetchSseAdapter().open(r.args());
    await r.failure;
    expect(r.log).toEqual(['error:fetch failed']);
  });

  it('reports nothing after close, not even the abort it causes', async () => {
    let stream!: ReadableStreamDefaultController<Uint8Array>;
    const body = new ReadableStream<Uint8Array>({
      start(c) {
        c.enqueue(new TextEncoder().encode('data: first\n\n'));
        stream = c;
      },
    });
    vi.stubGlobal('fetch', vi.fn(async () => new Response(body, { status: 200 })));
    const r = recorder();
    const handle = new FetchSseAdapter().open(r.args());
    await vi.waitFor(() => expect(r.log).toEqual(['open', 'msg:first']));
    handle.close();
    stream.enqueue(new TextEncoder().encode('data: late\n\n'));
    // Nothing stays queued: the late frame went straight to the adapter's waiting read.
    expect(stream.desiredSize).toBe(1);
    await afterQueuedCallbacks();
    expect(r.log).toEqual(['open', 'msg:first']);
  });

  it('gives up opening after the open time-out when no status arrives', async () => {
    vi.useFakeTimers();
    vi.stubGlobal(
      'fetch',
      vi.fn((_u: string, init: RequestInit) => new Promise((_, reject) => {
        init.signal!.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
      })),
    );
    const r = recorder();
    new FetchSseAdapter({ openTimeoutMs: 15000 }).open(r.args());
    await vi.advanceTimersByTimeAsync(14999);
    expect(r.log).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(r.log).toEqual(['error:SSE stream open timed out after 15000ms']);
  });

  it('does not apply the open time-out to a stream that has opened', async () => {
    vi.useFakeTimers();
    vi.stubGlobal('fetch', vi.fn(async () => streamResponse([new TextEncoder().encode('data: a\n\n')], { end: false })));
    const r = recorder();
    const handle = new FetchSseAdapter({ openTimeoutMs: 100 }).open(r.args());
    await vi.advanceTimersByTimeAsync(10_000);
    expect(r.log).toEqual(['open', 'msg:a']);
    handle.close();
  });

  /** A stream that opens, then sends what the test pushes; an abort fails its body, as fetch does. */
  function heldStream() {
    let stream!: ReadableStreamDefaultController<Uint8Array>;
    const body = new ReadableStream<Uint8Array>({ start: (c) => void (stream = c) });
    vi.stubGlobal('fetch', vi.fn(async (_u: string, init: RequestInit) => {
      init.signal!.addEventListener('abort', () => stream.error(new DOMException('aborted', 'AbortError')));
      return new Response(body, { status: 200 });
    }));
    return (text: string) => stream.enqueue(new TextEncoder().encode(text));
  }

  it.each([
    ['nothing at all', [] as string[], 45_000],
    ['a heartbeat every 15 s', [': heartbeat\n\n', ': heartbeat\n\n', ': heartbeat\n\n', ': heartbeat\n\n'], 60_000 + 45_000],
    ['events, then nothing', ['data: a\n\n', 'data: b\n\n'], 30_000 + 45_000],
  ])('counts an open stream as failed after 45 s without a byte (%s)', async (_n, chunks, failsAt) => {
    vi.useFakeTimers();
    const send = heldStream();
    const r = recorder();
    new FetchSseAdapter().open(r.args());
    await vi.advanceTimersByTimeAsync(0);
    expect(r.log).toEqual(['open']);
    for (const chunk of chunks) {
      await vi.advanceTimersByTimeAsync(15_000);
      send(chunk);
    }
    await vi.advanceTimersByTimeAsync(failsAt - 15_000 * chunks.length - 1);
    expect(r.log.filter((l) => l.startsWith('error'))).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    const err = await r.failure;
    expect(err).toMatchObject({ name: 'StreamError', reason: 'silent', message: 'SSE stream silent for 45000ms' });
    expect(r.log.filter((l) => l.startsWith('error'))).toHaveLength(1);
  });
});
