// Pure logic of the pairing panel: connection facts, link texts, the code
// field, the QR options and the pairing itself with its messages.

export const DEFAULT_HOST = '127.0.0.1';
export const DEFAULT_PORT = 47820;

export interface ConnectionFacts {
  host: string;
  port: number;
  token: string;
}

/** Host and port of the gateway's base URL, with the stored token. */
export function connectionFacts(baseUrl: string, token: string): ConnectionFacts {
  try {
    const u = new URL(baseUrl);
    const port = u.port ? Number(u.port) : DEFAULT_PORT;
    return { host: u.hostname, port, token };
  } catch {
    return { host: DEFAULT_HOST, port: DEFAULT_PORT, token };
  }
}

export const LINK_SHOWN_MAX = 48;
export const LINK_CUT = 45;

/** The link under the QR code: whole up to 48 units, else its first 45 and an ellipsis. */
export function shortLink(link: string): string {
  return link.length <= LINK_SHOWN_MAX ? link : link.slice(0, LINK_CUT) + '…';
}

/** The link of the hint, with the token hidden. */
export function hintLink(link: string): string {
  const at = link.indexOf('token=');
  return at < 0 ? link : link.slice(0, at) + 'token=…';
}

/**
 * Every edit of the code field keeps only the first six digits. The field has
 * no length limit of its own: it would cut a pasted "123 456" before the
 * blank is dropped.
 */
export function sanitizeCode(text: string): string {
  return text.replace(/[^0-9]/g, '').slice(0, 6);
}

export const QR_OPTIONS = {
  width: 220,
  margin: 1,
  color: { dark: '#070908', light: '#FFFFFF' },
} as const;

/** The connection state as a word, without the status bar's ellipsis. */
export function connectionWord(state: string): string {
  switch (state) {
    case 'open':
      return '已连接';
    case 'reconnecting':
      return '重连中';
    case 'connecting':
      return '连接中';
    default:
      return '未连接';
  }
}

export const MSG_BAD_CODE = '请输入 6 位数字配对码';
export const MSG_PAIRING = '配对中…';

export interface PairDeps {
  baseUrl: string;
  pairAndConnect: (
    url: string,
    code: string,
  ) => Promise<{ client: { disconnect(): void }; token: string; port: number }>;
  applyToken: (token: string) => Promise<void> | void;
}

function messageOf(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

/**
 * Pairs with a typed code, reporting each step through `setStatus`. Only the
 * token is taken over; the main client keeps its own base URL.
 */
export async function doPair(code: string, deps: PairDeps, setStatus: (s: string) => void): Promise<void> {
  const c = code.trim();
  if (!/^[0-9]{6}$/.test(c)) {
    setStatus(MSG_BAD_CODE);
    return;
  }
  setStatus(MSG_PAIRING);
  try {
    const { client, token, port } = await deps.pairAndConnect(deps.baseUrl, c);
    client.disconnect();
    await deps.applyToken(token);
    setStatus(`配对成功 · 端口 ${port} · token 已保存`);
  } catch (err) {
    setStatus('配对失败：' + messageOf(err));
  }
}
