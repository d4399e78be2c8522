import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { RpcError } from '@tidewright/shared/http-rpc';
import { FakeClient, HEALTH, CONFIG, makeStore } from './store-fixtures';

const SESSIONS = [
  { session_id: 'a', title: 'A', created_at: '2026-01-01T00:00:00Z', message_count: 2 },
  { session_id: 'b', title: 'B', created_at: '2026-01-02T00:00:00Z', message_count: 0 },
];

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

const settle = () => vi.advanceTimersByTimeAsync(0);

describe('start-up', () => {
  it('outside the shell: connect, the token check that also gives the configuration, then health and sessions', async () => {
    const client = new FakeClient({ answers: { 'session/list': { sessions: SESSIONS } } });
    const { store, deps } = makeStore({ client });
    store.start();
    await settle();
    expect(client.log).toEqual([
      'connect',
      'state:connecting',
      'state:open',
      'app/health', // the refresh on open
      'config/get', // the token check; its answer is the configuration
      'app/health',
      'session/list',
    ]);
    const s = store.getData();
    expect(s.health).toEqual(HEALTH);
    expect(s.config).toEqual(CONFIG);
    expect(s.sessions).toEqual(SESSIONS);
    expect(s.activeSessionId).toBe('a');
    expect(s.view).toBe('home');
    expect(s.connection).toBe('open');
    expect(client.methods()).not.toContain('session/history');
    expect(deps.pairingInfo).not.toHaveBeenCalled();
    store.stop();
  });

  it('inside the shell a refused token leads to pairing with the shell code, then the loads', async () => {
    const client = new FakeClient({ token: 'stale', validToken: 'fresh', answers: { 'session/list': { sessions: SESSIONS } } });
    const { store, deps } = makeStore({ client, inShell: true, pairToken: 'fresh' });
    store.start();
    await settle();
    expect(deps.pairingInfo).toHaveBeenCalledTimes(1);
    expect(deps.pairAndConnect).toHaveBeenCalledWith('http://127.0.0.1:47820', '123456');
    const temp = (await deps.pairAndConnect.mock.results[0].value) as { client: { disconnect: ReturnType<typeof vi.fn> } };
    expect(temp.client.disconnect).toHaveBeenCalled();
    expect(deps.saveToken).toHaveBeenCalledWith('fresh');
    expect(client.setToken).toHaveBeenCalledWith('fresh');
    expect(client.log).toContain('state:closed');
    const s = store.getData();
    expect(s.connection).toBe('open');
    expect(s.config).toEqual(CONFIG);
    expect(s.sessions).toEqual(SESSIONS);
    store.stop();
  });

  it('outside the shell a refused token is not paired; loads return after a token is applied', async () => {
    const client = new FakeClient({ token: 'stale', validToken: 'fresh', answers: { 'session/list': { sessions: SESSIONS } } });
    const { store, deps } = makeStore({ client });
    store.start();
    await settle();
    expect(deps.pairingInfo).not.toHaveBeenCalled();
    expect(store.getData()).toMatchObject({ config: null, sessions: [], health: null });
    await store.actions.applyToken('fresh');
    await settle();
    expect(deps.saveToken).toHaveBeenCalledWith('fresh');
    expect(store.getData()).toMatchObject({ config: CONFIG, sessions: SESSIONS, health: HEALTH });
    store.stop();
  });

  it('a first run in the shell pairs at once, beside the start-up sequence', async () => {
    const client = new FakeClient({ token: '', validToken: 'good' });
    let releaseConnect!: () => void;
    client.connect.mockImplementationOnce(
      () => new Promise<void>((resolve) => (releaseConnect = resolve)),
    );
    const { store, deps } = makeStore({ client, inShell: true, storedToken: '' });
    store.start();
    await settle();
    // The connect has not finished, yet the pairing already ran.
    expect(deps.pairAndConnect).toHaveBeenCalled();
    expect(deps.saveToken).toHaveBeenCalledWith('good');
    releaseConnect();
    await settle();
    expect(store.getData().config).toEqual(CONFIG);
    store.stop();
  });

  it.each([
    ['inside the shell, paired after the refusal', true, CONFIG],
    ['outside the shell, left unpaired', false, null],
  ])('a refused token keeps the configuration pending until the read after it settles (%s)', async (_name, inShell, config) => {
    const client = new FakeClient({ token: 'stale', validToken: 'fresh' });
    const { store, deps } = makeStore({ client, inShell, pairToken: 'fresh' });
    let releaseCode!: () => void;
    deps.pairingInfo.mockImplementation(() => new Promise((resolve) => (releaseCode = () => resolve('123456'))));
    let settled = false;
    store.start();
    void store.actions.configSettled().then(() => (settled = true));
    await settle();
    if (inShell) {
      expect(store.getData()).toMatchObject({ config: null, configPending: true });
      expect(settled).toBe(false);
      releaseCode();
      await settle();
    }
    expect(store.getData()).toMatchObject({ config, configPending: false });
    expect(settled).toBe(true);
    store.stop();
  });

  it('a failing shell command ends the pairing silently', async () => {
    const client = new FakeClient({ token: 'stale', validToken: 'fresh' });
    const { store, deps } = makeStore({ client, inShell: true });
    deps.pairingInfo.mockRejectedValue(new Error('not in shell'));
    store.start();
    await settle();
    expect(deps.pairAndConnect).not.toHaveBeenCalled();
    expect(client.methods()).toEqual(['config/get', 'app/health', 'config/get', 'session/list']);
    store.stop();
  });

  it.each([
    ['inside the shell, first run', true, ''],
    ['inside the shell, stored token', true, 'good'],
    ['outside the shell', false, 'good'],
  ])('a gateway that starts 3 s after the page still pairs and loads (%s)', async (_name, inShell, stored) => {
    const client = new FakeClient({ reachable: false, token: stored, answers: { 'session/list': { sessions: SESSIONS } } });
    const { store } = makeStore({ client, inShell, storedToken: stored });
    store.start();
    await vi.advanceTimersByTimeAsync(2_900);
    expect(store.getData()).toMatchObject({ config: null, sessions: [], health: null });
    setTimeout(() => client.up(), 100);
    await vi.advanceTimersByTimeAsync(40_000);
    const s = store.getData();
    expect(s.health).toEqual(HEALTH);
    expect(s.config).toEqual(CONFIG);
    expect(s.sessions).toEqual(SESSIONS);
    expect(s.activeSessionId).toBe('a');
    expect(s.connection).toBe('open');
    store.stop();
  });

  it('retries an unreachable token check with a growing back-off', async () => {
    const client = new FakeClient({ reachable: false });
    const { store } = makeStore({ client });
    store.start();
    await vi.advanceTimersByTimeAsync(7_500);
    // Attempts at 0, 1 s, 3 s and 7 s.
    expect(client.paramsOf('config/get')).toHaveLength(4);
    store.stop();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(client.paramsOf('config/get')).toHaveLength(4);
  });

  it('sessions that found no gateway load again when the stream next opens; the configuration is read once', async () => {
    const client = new FakeClient({ answers: { 'session/list': { sessions: SESSIONS } } });
    const { store } = makeStore({ client });
    const call = client.call;
    let drop = true;
    client.call = ((method: string, params?: Record<string, unknown>) => {
      if (drop && method === 'session/list') return Promise.reject(new TypeError('Failed to fetch'));
      return call(method, params);
    }) as typeof client.call;
    store.start();
    await settle();
    expect(store.getData()).toMatchObject({ config: CONFIG, sessions: [] });
    drop = false;
    client.disconnect();
    await client.connect();
    await settle();
    expect(store.getData()).toMatchObject({ config: CONFIG, sessions: SESSIONS });
    expect(client.paramsOf('config/get')).toHaveLength(1);
    store.stop();
  });

  it('a load refused by the kernel is not repeated', async () => {
    const client = new FakeClient({ answers: { 'session/list': () => { throw new RpcError('boom', -32603); } } });
    const { store } = makeStore({ client });
    store.start();
    await settle();
    client.disconnect();
    await client.connect();
    await settle();
    expect(client.paramsOf('session/list')).toHaveLength(1);
    store.stop();
  });

  it('a session list that arrives after a task made a session active keeps that session active and listed', async () => {
    let answerList!: (value: unknown) => void;
    const client = new FakeClient({
      answers: { 'session/list': () => new Promise((resolve) => (answerList = resolve)) },
    });
    const { store } = makeStore({ client });
    store.start();
    await settle();
    await store.actions.runTask('hello');
    answerList({ sessions: SESSIONS });
    await settle();
    expect(store.getData().activeSessionId).toBe('new-1');
    expect(store.getData().sessions.map((x) => x.session_id)).toEqual(['new-1', 'a', 'b']);
    store.stop();
  });

  it('refreshes health every 10 s and on each open, keeping the last answer on failure', async () => {
    let version = 0;
    const client = new FakeClient({
      answers: {
        'app/health': () => {
          version += 1;
          if (version === 4) throw new TypeError('Failed to fetch');
          return { ...HEALTH, kernel_version: String(version) };
        },
      },
    });
    const { store } = makeStore({ client });
    store.start();
    await settle();
    expect(store.getData().health?.kernel_version).toBe('2');
    await vi.advanceTimersByTimeAsync(10_000);
    expect(store.getData().health?.kernel_version).toBe('3');
    await vi.advanceTimersByTimeAsync(10_000);
    expect(store.getData().health?.kernel_version).toBe('3');
    client.disconnect();
    await client.connect();
    await settle();
    expect(store.getData().health?.kernel_version).toBe('5');
    store.stop();
  });

  it('stopping ends the subscriptions, the refresh and the connection', async () => {
    const client = new FakeClient({});
    const { store } = makeStore({ client });
    store.start();
    await settle();
    store.stop();
    expect(client.subscriberCount).toBe(0);
    expect(client.disconnect).toHaveBeenCalled();
    const before = client.calls.length;
    await vi.advanceTimersByTimeAsync(30_000);
    expect(client.calls.length).toBe(before);
  });
});
