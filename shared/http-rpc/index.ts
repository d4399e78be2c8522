// The front end's gateway client library.
export { RpcError, RPC_ERROR_CODES, isRpcError } from './errors';
export {
  parseSseFrames,
  SseDecoder,
  FetchSseAdapter,
  DEFAULT_SSE_OPEN_TIMEOUT_MS,
  DEFAULT_SSE_IDLE_TIMEOUT_MS,
  StreamError,
  isStreamError,
  type StreamErrorReason,
  type SseFrames,
  type StreamAdapter,
  type StreamHandle,
  type StreamOpenArgs,
  type FetchSseAdapterOptions,
} from './sse';
export { EventHub, DEFAULT_EVENT_BUFFER_SIZE, type EventHandler, type SubscribeOptions } from './hub';
export { backoffDelay } from './backoff';
export {
  HttpRpc,
  DEFAULT_RECONNECT,
  DEFAULT_REQUEST_TIMEOUT_MS,
  RETRY_PAUSE_MS,
  trimBase,
  type RpcClient,
  type HttpRpcOptions,
  type CallOptions,
  type CallArgs,
  type ConnectionState,
  type ReconnectPolicy,
} from './client';
export { pairAndConnect, tidewrightLink, PAIR_TIMEOUT_MS, type PairResult, type PairingRefusal } from './pair';
