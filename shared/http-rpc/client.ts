// The gateway client: JSON-RPC calls over POST /rpc and the kernel's event
// stream over GET /events, with its connection state and reconnection.
import { isObject, parseEvent, type KernelEvent, type ParamsOf, type ResultOf } from '../types/index';
import { RpcError, RPC_ERROR_CODES } from './errors';
import { DEFAULT_EVENT_BUFFER_SIZE, EventHub, type EventHandler, type SubscribeOptions } from './hub';
import { backoffDelay, DEFAULT_RECONNECT, type ReconnectPolicy } from './backoff';
import { FetchSseAdapter, type StreamAdapter, type StreamHandle } from './sse';

export { DEFAULT_RECONNECT, type ReconnectPolicy } from './backoff';

export type ConnectionState = 'idle' | 'connecting' | 'open' | 'reconnecting' | 'closed';

export const DEFAULT_REQUEST_TIMEOUT_MS = 30_000;
/** Pause before the one resend of a call whose first send failed in the network. */
export const RETRY_PAUSE_MS = 250;

export interface CallOptions {
  /** Time-out of this call in ms; the client's `requestTimeoutMs` otherwise. */
  timeoutMs?: number;
}

/** Params are optional only for methods whose params may all be left out. */
export type CallArgs<M extends string> = {} extends ParamsOf<M>
  ? [params?: ParamsOf<M>, options?: CallOptions]
  : [params: ParamsOf<M>, options?: CallOptions];

/** The client as the store holds it. */
export interface RpcClient {
  readonly state: ConnectionState;
  onStateChange(handler: (state: ConnectionState) => void): () => void;
  subscribe(handler: EventHandler, options?: SubscribeOptions): () => void;
  /** Completes when the stream opens; fails with the stream's error or "disconnected". */
  connect(): Promise<void>;
  disconnect(): void;
  /** One call, typed per method; a method outside the map takes any params and answers `unknown`. */
  call<M extends string>(method: M, ...args: CallArgs<M>): Promise<ResultOf<M>>;
  /** The next request and the next opening of the stream use this token. */
  setToken?(token: string): void;
  /**
   * Called with the failure each time the event stream fails or ends (a
   * `StreamError` when the gateway answered, such as a refused token).
   */
  onStreamError?(handler: (err: Error) => void): () => void;
}

export interface HttpRpcOptions {
  /** The gateway's base address; trailing "/" are removed. */
  baseUrl: string;
  token?: string;
  adapter?: StreamAdapter;
  requestTimeoutMs?: number;
  reconnect?: Partial<ReconnectPolicy>;
  eventBufferSize?: number;
}

interface Waiter {
  resolve: () => void;
  reject: (err: Error) => void;
}

function isAbort(err: unknown): boolean {
  return isObject(err) && err.name === 'AbortError';
}

/** Resolves after `ms`, or rejects at once when the signal aborts. */
function pause(ms: number, signal: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal.aborted) {
      reject(signal.reason);
      return;
    }
    const onAbort = () => {
      clearTimeout(timer);
      reject(signal.reason);
    };
    const timer = setTimeout(() => {
      signal.removeEventListener('abort', onAbort);
      resolve();
    }, ms);
    signal.addEventListener('abort', onAbort, { once: true });
  });
}

/** Strips every trailing "/". */
export function trimBase(url: string): string {
  let end = url.length;
  while (end > 0 && url.charCodeAt(end - 1) === 47) end--;
  return url.slice(0, end);
}

export class HttpRpc implements RpcClient {
  readonly baseUrl: string;
  private token: string;
  private readonly requestTimeoutMs: number;
  private nextId = 1;

  private readonly adapter: StreamAdapter;
  private readonly policy: ReconnectPolicy;
  private readonly hub: EventHub;
  private stateValue: ConnectionState = 'idle';
  private readonly stateHandlers = new Set<(state: ConnectionState) => void>();
  private readonly streamErrorHandlers = new Set<(err: Error) => void>();
  private handle: StreamHandle | null = null;
  /** Bumped whenever a stream is replaced or closed, so a stale one's callbacks are ignored. */
  private streamGeneration = 0;
  private manualClose = false;
  private reconnectTimer: ReturnType<typeof setTimeout> | null = null;
  private reconnectAttempt = 0;
  private connectWaiters: Waiter[] = [];

  constructor(options: HttpRpcOptions) {
    this.baseUrl = trimBase(options.baseUrl);
    this.token = options.token ?? '';
    this.requestTimeoutMs = options.requestTimeoutMs ?? DEFAULT_REQUEST_TIMEOUT_MS;
    this.adapter = options.adapter ?? new FetchSseAdapter();
    this.policy = { ...DEFAULT_RECONNECT, ...options.reconnect };
    this.hub = new EventHub(options.eventBufferSize ?? DEFAULT_EVENT_BUFFER_SIZE);
  }

  // ------------------------------------------------------------- calls

  setToken(token: string): void {
    this.token = token;
  }

  call<M extends string>(method: M, ...args: CallArgs<M>): Promise<ResultOf<M>> {
    const [params, options] = args as [Record<string, unknown> | undefined, CallOptions | undefined];
    return this.callRaw(method, params, options) as Promise<ResultOf<M>>;
  }

  async callRaw(
    method: string,
    params: Record<string, unknown> = {},
    options: CallOptions = {},
  ): Promise<unknown> {
    const id = this.nextId++;
    // Members left undefined vanish from the text, so unset optional params never reach the wire.
    const body = JSON.stringify({ jsonrpc: '2.0', id, method, params });
    const timeoutMs = options.timeoutMs ?? this.requestTimeoutMs;
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), timeoutMs);
    const headers: Record<string, string> = { 'Content-Type': 'application/json' };
    if (this.token) headers.Authorization = `Bearer ${this.token}`;
    const init: RequestInit = { method: 'POST', headers, body, signal: controller.signal };
    const url = `${this.baseUrl}/rpc`;
    try {
      let res: Response;
      try {
        res = await fetch(url, init);
      } catch (err) {
        // A kept-alive connection can be dropped by the network as it is reused: send once more.
        if (controller.signal.aborted || isAbort(err) || typeof err !== 'object' || err === null) throw err;
        await pause(RETRY_PAUSE_MS, controller.signal);
        res = await fetch(url, init);
      }
      if (res.status === 401) throw new RpcError('unauthorized', RPC_ERROR_CODES.unauthorized);
      if (res.status < 200 || res.status > 299) {
        throw new RpcError(`HTTP ${res.status}`, RPC_ERROR_CODES.httpStatus);
      }
      const answer: unknown = await res.json();
      if (isObject(answer)) {
        if (answer.error) throw errorFromAnswer(answer.error);
        return answer.result;
      }
      return undefined;
    } catch (err) {
      if (err instanceof RpcError) throw err;
      if (controller.signal.aborted) {
        throw new RpcError(`request timeout after ${timeoutMs}ms`, RPC_ERROR_CODES.timeout);
      }
      throw err;
    } finally {
      clearTimeout(timer);
    }
  }

  // ------------------------------------------------------------ stream

  get state(): ConnectionState {
    return this.stateValue;
  }

  onStateChange(handler: (state: ConnectionState) => void): () => void {
    this.stateHandlers.add(handler);
    return () => {
      this.stateHandlers.delete(handler);
    };
  }

  onStreamError(handler: (err: Error) => void): () => void {
    this.streamErrorHandlers.add(handler);
    return () => {
      this.streamErrorHandlers.delete(handler);
    };
  }

  subscribe(handler: EventHandler, options?: SubscribeOptions): () => void {
    return this.hub.subscribe(handler, options);
  }

  connect(): Promise<void> {
    if (this.stateValue === 'open') return Promise.resolve();
    this.manualClose = false;
    this.setState(this.stateValue === 'idle' ? 'connecting' : 'reconnecting');
    const done = new Promise<void>((resolve, reject) => {
      this.connectWaiters.push({ resolve, reject });
    });
    // Opening now supersedes a reopen that was waiting for its back-off.
    this.clearReconnectTimer();
    this.openStream();
    return done;
  }

  disconnect(): void {
    this.manualClose = true;
    this.clearReconnectTimer();
    this.closeHandle();
    this.setState('closed');
    this.settleWaiters(new Error('disconnected'));
  }

  private openStream(): void {
    this.closeHandle();
    const generation = ++this.streamGeneration;
    const current = () => generation === this.streamGeneration;
    const headers: Record<string, string> = {};
    if (this.token) headers.Authorization = `Bearer ${this.token}`;
    this.handle = this.adapter.open({
      url: `${this.baseUrl}/events`,
      headers,
      onOpen: () => {
        if (!current()) return;
        this.reconnectAttempt = 0;
        this.setState('open');
        this.settleWaiters(null);
      },
      onMessage: (data) => {
        if (!current()) return;
        this.receive(data);
      },
      onError: (failure) => {
        if (!current() || this.manualClose) return;
        const err = failure instanceof Error ? failure : new Error(String(failure));
        this.settleWaiters(err);
        this.scheduleReconnect();
        for (const handler of [...this.streamErrorHandlers]) {
          try {
            handler(err);
          } catch {
            // A failing listener must not break the connection.
          }
        }
      },
    });
  }

  private receive(data: string): void {
    let value: unknown;
    try {
      value = JSON.parse(data);
    } catch {
      return;
    }
    const event: KernelEvent | undefined = parseEvent(value);
    if (event) this.hub.push(event);
  }

  private scheduleReconnect(): void {
    this.setState('reconnecting');
    if (this.reconnectTimer !== null) return;
    const delay = backoffDelay(this.policy, this.reconnectAttempt);
    this.reconnectAttempt += 1;
    this.reconnectTimer = setTimeout(() => {
      this.reconnectTimer = null;
      if (!this.manualClose) this.openStream();
    }, delay);
  }

  private clearReconnectTimer(): void {
    if (this.reconnectTimer !== null) {
      clearTimeout(this.reconnectTimer);
      this.reconnectTimer = null;
    }
  }

  private closeHandle(): void {
    this.streamGeneration++;
    const handle = this.handle;
    this.handle = null;
    if (handle) {
      try {
        handle.close();
      } catch {
        // A transport that fails to close is gone either way.
      }
    }
  }

  /** Completes (err null) or fails every waiting connect. */
  private settleWaiters(err: Error | null): void {
    const waiters = this.connectWaiters;
    this.connectWaiters = [];
    for (const w of waiters) {
      if (err) w.reject(err);
      else w.resolve();
    }
  }

  private setState(next: ConnectionState): void {
    if (next === this.stateValue) return;
    this.stateValue = next;
    for (const handler of [...this.stateHandlers]) {
      try {
        handler(next);
      } catch {
        // A failing listener must not break the connection.
      }
    }
  }
}

function errorFromAnswer(error: unknown): RpcError {
  const e = isObject(error) ? error : {};
  // Only an absent or null member is missing: "" and 0 stand as given.
  const message = e.message == null ? 'rpc error' : String(e.message);
  const code = e.code == null ? RPC_ERROR_CODES.generic : Number(e.code);
  return 'data' in e ? new RpcError(message, code, e.data) : new RpcError(message, code);
}
