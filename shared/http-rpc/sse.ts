// Server-sent events: the frame parser and the fetch-based stream adapter.

/** What a stream adapter is given to open one stream. */
export interface StreamOpenArgs {
  url: string;
  headers: Record<string, string>;
  /** Called once when the stream is established. */
  onOpen?: () => void;
  /** Called with the text of each data message, in order. */
  onMessage: (data: string) => void;
  /** Called once when the stream fails or ends. */
  onError: (err: Error) => void;
}

export interface StreamHandle {
  /** After close the adapter calls nothing more. */
  close(): void;
}

/** A streaming transport for the event stream. */
export interface StreamAdapter {
  open(args: StreamOpenArgs): StreamHandle;
}

export interface SseFrames {
  messages: string[];
  /** The unfinished frame, waiting for the next chunk. */
  rest: string;
}

const CR = 13;
const SPACE = 32;

/** The text of a data line ("data:" and at most one space removed), or null for any other line. */
function dataOf(line: string): string | null {
  if (!line.startsWith('data:')) return null;
  return line.charCodeAt(5) === SPACE ? line.slice(6) : line.slice(5);
}

/**
 * Splits the text received so far into the messages of its finished frames
 * and the unfinished rest. CR LF counts as LF; a lone CR is not a line end.
 */
export function parseSseFrames(text: string): SseFrames {
  const normal = text.includes('\r\n') ? text.replace(/\r\n/g, '\n') : text;
  const end = normal.lastIndexOf('\n\n');
  if (end < 0) return { messages: [], rest: normal };
  return { messages: new SseDecoder().push(normal.slice(0, end + 2)), rest: normal.slice(end + 2) };
}

/**
 * The incremental form of `parseSseFrames` that the stream reader uses: it
 * looks at each received character once and keeps only the unfinished line
 * and the data lines of the unfinished frame, so reading costs time linear in
 * the input whatever the chunk sizes.
 */
export class SseDecoder {
  /** Pieces of the unfinished line. */
  private partial: string[] = [];
  /** Data texts of the unfinished frame, or null while it has none. */
  private data: string[] | null = null;

  /** Feeds one decoded chunk; answers the messages of the frames it finished. */
  push(chunk: string, out: string[] = []): string[] {
    let start = 0;
    for (;;) {
      const lf = chunk.indexOf('\n', start);
      if (lf < 0) break;
      let line: string;
      if (this.partial.length > 0) {
        this.partial.push(chunk.slice(start, lf));
        line = this.partial.join('');
        this.partial.length = 0;
      } else {
        line = chunk.slice(start, lf);
      }
      this.line(line, out);
      start = lf + 1;
    }
    if (start < chunk.length) this.partial.push(start === 0 ? chunk : chunk.slice(start));
    return out;
  }

  private line(raw: string, out: string[]): void {
    // CR LF ends a line like LF; the CR may have come in the previous chunk.
    const line = raw.length > 0 && raw.charCodeAt(raw.length - 1) === CR ? raw.slice(0, -1) : raw;
    if (line.length === 0) {
      if (this.data !== null) {
        out.push(this.data.length === 1 ? this.data[0] : this.data.join('\n'));
        this.data = null;
      }
      return;
    }
    const text = dataOf(line);
    if (text !== null) (this.data ??= []).push(text);
  }
}

/** Why a stream ended, as the adapter saw it. */
export type StreamErrorReason = 'status' | 'no-body' | 'ended' | 'open-timeout' | 'silent';

/**
 * A stream that the gateway answered and then failed or ended. A network
 * failure of the request itself passes on as the page's own error instead.
 */
export class StreamError extends Error {
  override readonly name = 'StreamError';
  readonly reason: StreamErrorReason;
  /** The HTTP status of a refused opening (reason `status`). */
  readonly status?: number;

  constructor(message: string, reason: StreamErrorReason, status?: number) {
    super(message);
    this.reason = reason;
    if (status !== undefined) this.status = status;
  }
}

export function isStreamError(err: unknown): err is StreamError {
  return err instanceof StreamError;
}

export interface FetchSseAdapterOptions {
  /** Give up opening when no answer status has arrived after this long (ms). */
  openTimeoutMs?: number;
  /**
   * Count an open stream as failed when nothing at all (not even a heartbeat)
   * has arrived for this long (ms): a half-open connection, after the machine
   * slept, otherwise reads as open for ever.
   */
  idleTimeoutMs?: number;
}

export const DEFAULT_SSE_OPEN_TIMEOUT_MS = 15_000;
/** Three of the gateway's 15-second heartbeats. */
export const DEFAULT_SSE_IDLE_TIMEOUT_MS = 45_000;

/** Opens the event stream with the page's streaming fetch. */
export class FetchSseAdapter implements StreamAdapter {
  private readonly openTimeoutMs: number;
  private readonly idleTimeoutMs: number;

  constructor(options: FetchSseAdapterOptions = {}) {
    this.openTimeoutMs = options.openTimeoutMs ?? DEFAULT_SSE_OPEN_TIMEOUT_MS;
    this.idleTimeoutMs = options.idleTimeoutMs ?? DEFAULT_SSE_IDLE_TIMEOUT_MS;
  }

  open(args: StreamOpenArgs): StreamHandle {
    const controller = new AbortController();
    let closed = false;
    this.read(args, controller, () => closed).catch(() => {
      // A throwing callback must not surface as an unhandled rejection.
    });
    return {
      close() {
        closed = true;
        controller.abort();
      },
    };
  }

  private async read(args: StreamOpenArgs, controller: AbortController, isClosed: () => boolean) {
    // At most one of these stops the request; it says which failure to report.
    let stopped: StreamError | null = null;
    let reader: ReadableStreamDefaultReader<Uint8Array> | null = null;
    const stop = (err: StreamError) => {
      stopped = err;
      controller.abort();
      // A read under way ends too, whatever the transport does with the abort.
      void reader?.cancel().catch(() => {});
    };
    let timer = setTimeout(
      () => stop(new StreamError(`SSE stream open timed out after ${this.openTimeoutMs}ms`, 'open-timeout')),
      this.openTimeoutMs,
    );
    const watch = () => {
      clearTimeout(timer);
      timer = setTimeout(
        () => stop(new StreamError(`SSE stream silent for ${this.idleTimeoutMs}ms`, 'silent')),
        this.idleTimeoutMs,
      );
    };
    try {
      const res = await fetch(args.url, {
        method: 'GET',
        headers: { Accept: 'text/event-stream', ...args.headers },
        signal: controller.signal,
      });
      clearTimeout(timer);
      if (res.status < 200 || res.status > 299) {
        void res.body?.cancel().catch(() => {});
        throw new StreamError(`SSE stream failed: HTTP ${res.status}`, 'status', res.status);
      }
      if (!res.body) throw new StreamError('SSE stream has no body', 'no-body');
      if (isClosed()) return;
      watch();
      args.onOpen?.();

      reader = res.body.getReader();
      const decoder = new TextDecoder('utf-8');
      const sse = new SseDecoder();
      const messages: string[] = [];
      for (;;) {
        if (isClosed()) {
          void reader.cancel().catch(() => {});
          return;
        }
        const { done, value } = await reader.read();
        if (done || isClosed() || stopped) break;
        // Any bytes, a heartbeat's included, show that the connection lives.
        watch();
        sse.push(decoder.decode(value, { stream: true }), messages);
        for (let i = 0; i < messages.length; i++) {
          if (isClosed()) return;
          args.onMessage(messages[i]);
        }
        messages.length = 0;
      }
      if (!isClosed()) throw new StreamError('SSE stream ended', 'ended');
    } catch (err) {
      if (isClosed()) return;
      args.onError(stopped ?? (err instanceof Error ? err : new Error(String(err))));
    } finally {
      clearTimeout(timer);
    }
  }
}
