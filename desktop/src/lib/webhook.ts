// The connection panel's webhook test: one JSON event posted by the page
// itself to the address the user typed, and the flash text of its outcome.

export const WEBHOOK_PLACEHOLDER = 'https://example.com/hooks/tidewright';
export const WEBHOOK_NEEDS_URL = '请先填写 http(s) URL';
/** A receiver that never answers ends the test after this long. */
export const WEBHOOK_TIMEOUT_MS = 15_000;

export type FetchLike = (url: string, init: RequestInit) => Promise<{ ok: boolean; status: number }>;

/** The test event, members in this order. */
export function webhookTestBody(now: Date): string {
  return JSON.stringify({ source: 'tidewright', event: 'test', ts: now.toISOString() });
}

/** The address as typed, untrimmed, must begin with http:// or https:// in lower case. */
export function isWebhookUrl(url: string): boolean {
  return url.startsWith('http://') || url.startsWith('https://');
}

function timeoutSignal(ms: number): AbortSignal | undefined {
  return typeof AbortSignal.timeout === 'function' ? AbortSignal.timeout(ms) : undefined;
}

/** Posts the test event to `url` and answers the flash text of what came of it. */
export async function sendWebhookTest(url: string, fetchFn: FetchLike = fetch, now: Date = new Date()): Promise<string> {
  if (!isWebhookUrl(url)) return WEBHOOK_NEEDS_URL;
  try {
    const response = await fetchFn(url, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: webhookTestBody(now),
      signal: timeoutSignal(WEBHOOK_TIMEOUT_MS),
    });
    return response.status >= 200 && response.status <= 299 ? '测试事件已发送' : '发送失败：HTTP ' + response.status;
  } catch (err) {
    const message = err instanceof Error ? err.message : String(err);
    return '发送失败：' + message.slice(0, 60);
  }
}
