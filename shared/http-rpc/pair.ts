// Pairing: trading the six-digit code for a gateway token, and the phone link.
import { HttpRpc } from './client';
import { RpcError, RPC_ERROR_CODES } from './errors';

/** The pairing request gives up after this long and fails like a network failure. */
export const PAIR_TIMEOUT_MS = 10_000;

export interface PairResult {
  /** Connected on the gateway's own port; callers disconnect it at once. */
  client: HttpRpc;
  token: string;
  port: number;
}

function parseBase(url: string): URL {
  return new URL(url.includes('://') ? url : `http://${url}`);
}

/** What a refused pairing carries in its error's data. */
export interface PairingRefusal {
  status: number;
  /** How long a locked gateway asks to be left alone (its Retry-After), when it says. */
  retryAfterMs?: number;
}

function refusalOf(res: Response): PairingRefusal {
  const header = res.headers.get('Retry-After');
  const seconds = header === null ? NaN : Number(header);
  return seconds > 0 ? { status: res.status, retryAfterMs: seconds * 1000 } : { status: res.status };
}

async function postPair(origin: string, code: string): Promise<unknown> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), PAIR_TIMEOUT_MS);
  try {
    const res = await fetch(`${origin}/pair`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ code }),
      signal: controller.signal,
    });
    if (res.status < 200 || res.status > 299) {
      throw new RpcError(`pairing failed: HTTP ${res.status}`, RPC_ERROR_CODES.pairingHttp, refusalOf(res));
    }
    return await res.json();
  } catch (err) {
    if (controller.signal.aborted && !(err instanceof RpcError)) {
      // Same kind of failure as an unreachable gateway.
      throw new TypeError(`pairing request timed out after ${PAIR_TIMEOUT_MS}ms`);
    }
    throw err;
  } finally {
    clearTimeout(timer);
  }
}

/**
 * Trades `code` for a gateway token at `url` and proves it by opening one
 * event stream on the answered port. A failed stream leaves no client behind.
 */
export async function pairAndConnect(url: string, code: string): Promise<PairResult> {
  const base = parseBase(url);
  const answer = (await postPair(base.origin, code)) as { token?: unknown; port?: unknown } | null;
  const token = answer?.token;
  const port = answer?.port;
  if (typeof token !== 'string' || token === '' || !port) {
    throw new RpcError('pairing failed: bad response', RPC_ERROR_CODES.pairingBadResponse);
  }
  const portNumber = Number(port);
  if (!Number.isInteger(portNumber) || portNumber <= 0 || portNumber > 65535) {
    throw new RpcError('pairing failed: bad response', RPC_ERROR_CODES.pairingBadResponse);
  }
  base.port = String(portNumber);
  const client = new HttpRpc({ baseUrl: base.origin, token });
  try {
    await client.connect();
  } catch (err) {
    client.disconnect();
    throw err;
  }
  return { client, token, port: portNumber };
}

/** The link another device scans: tidewright://host:port?token=… */
export function tidewrightLink(host: string, port: number | string, token: string): string {
  return `tidewright://${host}:${port}?token=${encodeURIComponent(token)}`;
}
