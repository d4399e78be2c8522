// A gateway token that the kernel stops taking after start-up.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { RpcError, StreamError } from '@tidewright/shared/http-rpc';
import type { KernelEvent } from '@tidewright/shared/types';
import { FakeClient, makeStore } from './store-fixtures';

const SESSIONS = [{ session_id: 'a', title: 'A', created_at: '', message_count: 0 }];

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

const settle = () => vi.advanceTimersByTimeAsync(0);

/** A started store whose gateway hands out `fresh-<n>` tokens for the shell's code. */
async function paired(inShell = true) {
  const client = new FakeClient({ answers: { 'session/list': { sessions: SESSIONS } } });
  const h = makeStore({ client, inShell });
  let issued = 0;
  h.deps.pairAndConnect.mockImplementation(async () => {
    issued += 1;
    client.validToken = `fresh-${issued}`;
    return { client: { disconnect: vi.fn() }, token: client.validToken };
  });
  h.store.start();
  await settle();
  /** The kernel stops taking the token in use (it expired, or the kernel restarted). */
  const expire = () => {
    client.validToken = 'nobody has this one';
  };
  return { ...h, client, expire };
}

const refusals = {
  'a call answered 401 (the health refresh)': async () => {
    await vi.advanceTimersByTimeAsync(10_000);
  },
  'the event stream answered 401': async (client: FakeClient) => {
    client.dropStream(new StreamError('SSE stream failed: HTTP 401', 'status', 401));
    await settle();
  },
};

describe('a token refused after start-up', () => {
  it.each(Object.entries(refusals))(
    'inside the shell is traded again for a new one when %s, and the next prompt is answered',
    async (_name, refuse) => {
      const { store, client, deps, expire } = await paired();
      expect(deps.pairAndConnect).not.toHaveBeenCalled();
      expire();
      await refuse(client);
      expect(deps.pairingInfo).toHaveBeenCalledTimes(1);
      expect(deps.pairAndConnect).toHaveBeenCalledTimes(1);
      expect(deps.saveToken).toHaveBeenCalledWith('fresh-1');
      expect(client.token).toBe('fresh-1');
      expect(store.getData().connection).toBe('open');

      await store.actions.send('still there?');
      const s = store.getState();
      expect(s.items.map((i) => i.kind)).toEqual(['user']);
      expect(s.running).toBe(true);
      expect(client.paramsOf('session/prompt')).toEqual([{ session_id: 'a', text: 'still there?' }]);
      store.stop();
    },
  );

  it('sends a prompt refused with 401 again once paired, and holds one typed meanwhile; neither is lost', async () => {
    const { store, client, deps, expire } = await paired();
    store.actions.selectSession('a');
    await settle();
    expire();
    // The first prompt meets the refusal; the second is typed while the page pairs again.
    let release: () => void = () => undefined;
    const issue = deps.pairAndConnect.getMockImplementation() as unknown as (
      baseUrl: string,
      code: string,
    ) => Promise<{ client: { disconnect(): void }; token: string }>;
    deps.pairAndConnect.mockImplementationOnce(async (baseUrl: string, code: string) => {
      await new Promise<void>((resolve) => (release = resolve));
      return issue(baseUrl, code);
    });
    const first = store.actions.send('first');
    await settle();
    const second = store.actions.send('second');
    await settle();
    const pending = () => store.getState().items.map((i) => (i.kind === 'user' ? `${i.text}:${i.pending}` : i.kind));
    expect(pending()).toEqual(['first:waiting', 'second:waiting']);
    release();
    expect(await first).toBe(true);
    expect(await second).toBe(true);
    expect(client.paramsOf('session/prompt').map((p) => p.text)).toEqual(['first', 'first', 'second']);
    expect(pending()).toEqual(['first:sent', 'second:queued']);
    expect(store.getState().items.some((i) => i.kind === 'error')).toBe(false);
    store.stop();
  });

  it('sends prompts held for re-pairing again one after another, in the order typed', async () => {
    const { store, client, deps, expire } = await paired();
    store.actions.selectSession('a');
    await settle();
    let release: () => void = () => undefined;
    const issue = deps.pairAndConnect.getMockImplementation() as unknown as (
      baseUrl: string,
      code: string,
    ) => Promise<{ client: { disconnect(): void }; token: string }>;
    deps.pairAndConnect.mockImplementationOnce(async (baseUrl: string, code: string) => {
      await new Promise<void>((resolve) => (release = resolve));
      return issue(baseUrl, code);
    });
    // The kernel takes its time over the first prompt sent again.
    let answerFirst: () => void = () => undefined;
    let firstCalls = 0;
    client.answers['session/prompt'] = async (p: Record<string, unknown>) => {
      if (p.text === 'first' && ++firstCalls === 1) {
        await new Promise<void>((resolve) => (answerFirst = resolve));
      }
      return { accepted: true, turn_id: `t-${String(p.text)}` };
    };
    expire();
    const first = store.actions.send('first');
    await settle();
    const second = store.actions.send('second');
    await settle();
    release();
    await settle();
    const texts = () => client.paramsOf('session/prompt').map((p) => p.text);
    expect(texts()).toEqual(['first', 'first']);
    answerFirst();
    expect(await first).toBe(true);
    expect(await second).toBe(true);
    expect(texts()).toEqual(['first', 'first', 'second']);
    store.stop();
  });

  it('keeps the session running while a follow-up waits for re-pairing and through the catch-up the new pairing brings', async () => {
    const { store, client, deps, frame, expire } = await paired();
    client.answers['session/prompt'] = (p: Record<string, unknown>) => ({ accepted: true, turn_id: `t-${String(p.text)}` });
    store.actions.selectSession('a');
    await settle();
    const emit = (e: Record<string, unknown>) => client.emit({ session_id: 'a', ...e } as KernelEvent);
    await store.actions.send('one');
    emit({ kind: 'turn_start', turn_id: 't-one', text: 'one' });
    emit({ kind: 'assistant_delta', turn_id: 't-one', text: 'Answer ' });
    frame();

    let release: () => void = () => undefined;
    const issue = deps.pairAndConnect.getMockImplementation() as unknown as (
      baseUrl: string,
      code: string,
    ) => Promise<{ client: { disconnect(): void }; token: string }>;
    deps.pairAndConnect.mockImplementationOnce(async (baseUrl: string, code: string) => {
      await new Promise<void>((resolve) => (release = resolve));
      return issue(baseUrl, code);
    });
    expire();
    const follow = store.actions.send('two');
    await settle();
    // The first turn ends while the follow-up waits for the new pairing.
    emit({ kind: 'assistant_message', turn_id: 't-one', text: 'Answer one' });
    emit({ kind: 'turn_end', turn_id: 't-one' });
    frame();
    const flags = () => {
      const s = store.getState();
      return { running: s.running, queued: s.sessionMeta.a?.queued ?? false };
    };
    expect(flags()).toEqual({ running: true, queued: false });

    // Paired again, the page reads the session back and sends the follow-up.
    client.answers['session/history'] = {
      messages: [
        { role: 'user', content: 'one', ts: '' },
        { role: 'assistant', content: 'Answer one', ts: '' },
      ],
    };
    client.answers['trace/list'] = {
      events: [
        { ts: '', kind: 'turn_start', data: { turn_id: 't-one' } },
        { ts: '', kind: 'turn_end', data: { turn_id: 't-one' } },
      ],
    };
    release();
    expect(await follow).toBe(true);
    await settle();
    expect(flags()).toEqual({ running: true, queued: true });

    emit({ kind: 'turn_start', turn_id: 't-two', text: 'two' });
    emit({ kind: 'assistant_delta', turn_id: 't-two', text: 'Answer ' });
    frame();
    expect(flags()).toEqual({ running: true, queued: false });
    emit({ kind: 'assistant_message', turn_id: 't-two', text: 'Answer two' });
    emit({ kind: 'turn_end', turn_id: 't-two' });
    frame();
    expect(flags()).toEqual({ running: false, queued: false });
    expect(store.getState().items.map((i) => (i.kind === 'user' || i.kind === 'assistant' ? i.text : i.kind))).toEqual([
      'one',
      'Answer one',
      'two',
      'Answer two',
    ]);
    store.stop();
  });

  it('keeps the session running when a follow-up is refused while the turn streams', async () => {
    const { store, client, frame } = await paired();
    client.answers['session/prompt'] = (p: Record<string, unknown>) => {
      if (p.text === 'two') throw new RpcError('kernel busy', -32000);
      return { accepted: true, turn_id: 't-one' };
    };
    store.actions.selectSession('a');
    await settle();
    await store.actions.send('one');
    client.emit({ kind: 'turn_start', session_id: 'a', turn_id: 't-one' } as KernelEvent);
    client.emit({ kind: 'assistant_delta', session_id: 'a', turn_id: 't-one', text: 'Answer ' } as KernelEvent);
    frame();
    expect(await store.actions.send('two')).toBe(false);
    expect(store.getState().running).toBe(true);
    client.emit({ kind: 'turn_end', session_id: 'a', turn_id: 't-one' } as KernelEvent);
    frame();
    expect(store.getState().running).toBe(false);
    expect(store.getState().items.map((i) => i.kind)).toEqual(['user', 'assistant', 'user', 'error']);
    store.stop();
  });

  it('reports a prompt failed, with its error line, once re-pairing has failed for good', async () => {
    const { store, deps, expire } = await paired();
    store.actions.selectSession('a');
    await settle();
    deps.pairAndConnect.mockRejectedValue(new RpcError('pairing failed: HTTP 403', -32010, { status: 403 }));
    expire();
    expect(await store.actions.send('lost?')).toBe(false);
    const items = store.getState().items;
    expect(items.map((i) => (i.kind === 'user' ? `${i.text}:${i.pending}` : i.kind))).toEqual(['lost?:undefined', 'error']);
    expect(store.getState().running).toBe(false);
    store.stop();
  });

  it('is traded once for a burst of refusals; a later episode pairs again, after the back-off', async () => {
    const { store, client, deps, expire } = await paired();
    expire();
    await Promise.all(Array.from({ length: 20 }, () => store.actions.rpcCall('trace/list', { session_id: 'a', limit: 200 })));
    client.dropStream(new StreamError('SSE stream failed: HTTP 401', 'status', 401));
    await settle();
    expect(deps.pairAndConnect).toHaveBeenCalledTimes(1);
    expect(client.token).toBe('fresh-1');

    // Soon after, the kernel refuses again: the next re-pairing waits 1 s first.
    expire();
    await store.actions.refreshHealth();
    await vi.advanceTimersByTimeAsync(999);
    expect(deps.pairAndConnect).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(deps.pairAndConnect).toHaveBeenCalledTimes(2);
    expect(client.token).toBe('fresh-2');
    store.stop();
  });

  it('is not traded again in the same episode when the gateway refuses the pairing', async () => {
    const { store, client, deps, expire } = await paired();
    deps.pairAndConnect.mockRejectedValue(new RpcError('pairing failed: HTTP 403', -32010, { status: 403 }));
    expire();
    await store.actions.refreshHealth();
    await settle();
    await vi.advanceTimersByTimeAsync(120_000); // twelve refused health refreshes
    client.dropStream(new StreamError('SSE stream failed: HTTP 401', 'status', 401));
    await settle();
    expect(deps.pairAndConnect).toHaveBeenCalledTimes(1);
    expect(store.getData().connection).toBe('reconnecting');
    store.stop();
  });

  it('waits out a gateway that locked pairing, for as long as it asks', async () => {
    const { store, client, deps, expire } = await paired();
    const issue = deps.pairAndConnect.getMockImplementation()!;
    deps.pairAndConnect
      .mockRejectedValueOnce(new RpcError('pairing failed: HTTP 429', -32010, { status: 429, retryAfterMs: 30_000 }))
      .mockImplementation(issue);
    expire();
    await store.actions.refreshHealth();
    await vi.advanceTimersByTimeAsync(29_999);
    expect(deps.pairAndConnect).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(deps.pairAndConnect).toHaveBeenCalledTimes(2);
    expect(client.token).toBe('fresh-1');
    store.stop();
  });

  it('outside the shell is left to the pairing panel: the connection shows the refusal', async () => {
    const { store, client, deps, expire } = await paired(false);
    expire();
    await vi.advanceTimersByTimeAsync(10_000);
    client.dropStream(new StreamError('SSE stream failed: HTTP 401', 'status', 401));
    await settle();
    expect(deps.pairingInfo).not.toHaveBeenCalled();
    expect(deps.pairAndConnect).not.toHaveBeenCalled();
    expect(store.getData().connection).toBe('reconnecting');
    store.stop();
  });
});
