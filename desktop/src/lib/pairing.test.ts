import { describe, expect, it, vi } from 'vitest';
import { connectionFacts, connectionWord, doPair, hintLink, sanitizeCode, shortLink } from './pairing';

const link = (token: string) => `tidewright://127.0.0.1:47820?token=${encodeURIComponent(token)}`;

describe('connection facts', () => {
  it.each([
    ['http://127.0.0.1:47820', { host: '127.0.0.1', port: 47820, token: 't' }],
    ['http://localhost', { host: 'localhost', port: 47820, token: 't' }],
    ['not a url', { host: '127.0.0.1', port: 47820, token: 't' }],
  ])('%s', (url, want) => expect(connectionFacts(url, 't')).toEqual(want));
});

describe('link texts', () => {
  it('shows a link of 35 units (no token) whole', () => {
    expect(link('')).toHaveLength(35);
    expect(shortLink(link(''))).toBe(link(''));
  });

  it('cuts a 55-unit link to its first 45 units and an ellipsis', () => {
    const l = link('abcdefghij0123456789');
    expect(l).toHaveLength(55);
    expect(shortLink(l)).toBe('tidewright://127.0.0.1:47820?token=abcdefghij…');
  });

  it('keeps a link of exactly 48 units whole', () => {
    const l = link('x'.repeat(13));
    expect(l).toHaveLength(48);
    expect(shortLink(l)).toBe(l);
  });

  it('hides the token in the hint', () => {
    expect(hintLink(link('secret'))).toBe('tidewright://127.0.0.1:47820?token=…');
  });
});

describe('code field', () => {
  it.each([
    ['12a345 6', '123456'],
    ['1234567', '123456'],
    ['１２3', '3'],
    ['', ''],
  ])('%j becomes %j', (typed, kept) => expect(sanitizeCode(typed)).toBe(kept));
});

describe('connection words', () => {
  it.each([
    ['open', '已连接'],
    ['reconnecting', '重连中'],
    ['connecting', '连接中'],
    ['idle', '未连接'],
    ['closed', '未连接'],
    ['weird', '未连接'],
  ])('%s reads %s', (s, w) => expect(connectionWord(s)).toBe(w));
});

describe('doPair', () => {
  const setup = (pair: () => Promise<unknown>) => {
    const statuses: string[] = [];
    const disconnect = vi.fn();
    const applyToken = vi.fn(async () => {});
    const pairAndConnect = vi.fn(async () => {
      const r = (await pair()) as { token: string; port: number };
      return { client: { disconnect }, ...r };
    });
    return { statuses, disconnect, applyToken, pairAndConnect, set: (s: string) => statuses.push(s) };
  };

  it('refuses a code that is not six digits without calling the gateway', async () => {
    const t = setup(async () => ({ token: 'x', port: 1 }));
    await doPair('12345', { baseUrl: 'u', pairAndConnect: t.pairAndConnect, applyToken: t.applyToken }, t.set);
    expect(t.statuses).toEqual(['请输入 6 位数字配对码']);
    expect(t.pairAndConnect).not.toHaveBeenCalled();
  });

  it('disconnects the temporary client, applies only the token and names the returned port', async () => {
    const t = setup(async () => ({ token: 'tok', port: 51234 }));
    await doPair(' 123456 ', { baseUrl: 'http://127.0.0.1:47820', pairAndConnect: t.pairAndConnect, applyToken: t.applyToken }, t.set);
    expect(t.pairAndConnect).toHaveBeenCalledWith('http://127.0.0.1:47820', '123456');
    expect(t.disconnect).toHaveBeenCalledOnce();
    expect(t.applyToken).toHaveBeenCalledWith('tok');
    expect(t.statuses).toEqual(['配对中…', '配对成功 · 端口 51234 · token 已保存']);
  });

  it.each([
    [new Error('pairing failed: HTTP 403'), '配对失败：pairing failed: HTTP 403'],
    [new Error('pairing failed: bad response'), '配对失败：pairing failed: bad response'],
    ['plain text', '配对失败：plain text'],
  ])('a failure %s reads %s', async (err, want) => {
    const t = setup(async () => {
      throw err;
    });
    await doPair('123456', { baseUrl: 'u', pairAndConnect: t.pairAndConnect, applyToken: t.applyToken }, t.set);
    expect(t.statuses).toEqual(['配对中…', want]);
    expect(t.applyToken).not.toHaveBeenCalled();
  });

  it('reports a failed token application as a failure', async () => {
    const t = setup(async () => ({ token: 'tok', port: 1 }));
    t.applyToken.mockRejectedValueOnce(new Error('store gone'));
    await doPair('123456', { baseUrl: 'u', pairAndConnect: t.pairAndConnect, applyToken: t.applyToken }, t.set);
    expect(t.statuses.at(-1)).toBe('配对失败：store gone');
  });
});
