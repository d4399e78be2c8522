// The gateway client's error type and its codes.

/** Codes of the failures the client makes itself; the kernel's own codes pass through. */
export const RPC_ERROR_CODES = {
  /** A JSON-RPC error object without a code. */
  generic: -32000,
  unauthorized: -32001,
  httpStatus: -32002,
  timeout: -32003,
  pairingHttp: -32010,
  pairingBadResponse: -32011,
} as const;

export class RpcError extends Error {
  override readonly name = 'RpcError';
  readonly code: number;
  /** The kernel's error data; absent unless its error object carries one. */
  declare readonly data?: unknown;

  constructor(message: string, code: number, ...data: [] | [unknown]) {
    super(message);
    this.code = code;
    if (data.length > 0) (this as { data?: unknown }).data = data[0];
  }
}

export function isRpcError(err: unknown): err is RpcError {
  return err instanceof RpcError;
}
