import { describe, expect, it, vi } from 'vitest';
import { sendWebhookTest, type FetchLike } from './webhook';

const NOW = new Date(Date.UTC(2026, 4, 6, 7, 8, 9, 10));

describe('the webhook test', () => {
  it.each([' https://hooks.example.com/x', 'HTTPS://hooks.example.com/x', 'ftp://hooks.example.com', '', 'hooks.example.com'])(
    'refuses %j without sending',
    async (url) => {
      const fetchFn = vi.fn<FetchLike>();
      await expect(sendWebhookTest(url, fetchFn, NOW)).resolves.toBe('请先填写 http(s) URL');
      expect(fetchFn).not.toHaveBeenCalled();
    },
  );

  it('posts the JSON test event to the address as typed', async () => {
    const fetchFn = vi.fn<FetchLike>(async () => ({ ok: true, status: 204 }));
    await expect(sendWebhookTest('http://127.0.0.1:9/hook?x=1 ', fetchFn, NOW)).resolves.toBe('测试事件已发送');
    const [url, init] = fetchFn.mock.calls[0];
    expect(url).toBe('http://127.0.0.1:9/hook?x=1 ');
    expect(init.method).toBe('POST');
    expect(init.headers).toEqual({ 'Content-Type': 'application/json' });
    expect(init.body).toBe('{"source":"tidewright","event":"test","ts":"2026-05-06T07:08:09.010Z"}');
  });

  it.each([
    [{ ok: true, status: 200 }, '测试事件已发送'],
    [{ ok: true, status: 299 }, '测试事件已发送'],
    [{ ok: false, status: 500 }, '发送失败：HTTP 500'],
    [{ ok: false, status: 404 }, '发送失败：HTTP 404'],
    [{ ok: false, status: 301 }, '发送失败：HTTP 301'],
  ])('an answer %j flashes %s', async (answer, flash) => {
    await expect(sendWebhookTest('https://h.example', async () => answer, NOW)).resolves.toBe(flash);
  });

  it.each([
    [new TypeError('Failed to fetch'), '发送失败：Failed to fetch'],
    [new Error('x'.repeat(80)), '发送失败：' + 'x'.repeat(60)],
    ['plain text refusal', '发送失败：plain text refusal'],
  ])('a failure without an answer flashes the first 60 characters of its text', async (error, flash) => {
    await expect(
      sendWebhookTest('https://h.example', async () => Promise.reject(error), NOW),
    ).resolves.toBe(flash);
  });
});
