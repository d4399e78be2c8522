// The gateway client against the stand-in kernel over real HTTP (Node's fetch).
import { createServer, request as httpRequest, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { DEFAULT_RECONNECT, HttpRpc, pairAndConnect, RpcError, type ConnectionState } from '@tidewright/shared/http-rpc';
import { isKind, type KernelEvent } from '@tidewright/shared/types';
import { freePort, startKernel, type RunningKernel } from './support/kernel';
import { waitFor as waitUntil } from './support/wait';

/** Polls every 20 ms, for 15 s at the most. */
const waitFor = <T>(what: string, probe: () => T | undefined | false) => waitUntil(what, probe, 15_000, 20);
const FAST = { initialDelayMs: 100, maxDelayMs: 300 };

/** Clients made by a test; whatever is left connected is disconnected after it. */
const clients: HttpRpc[] = [];
function track(client: HttpRpc): HttpRpc {
  clients.push(client);
  return client;
}
afterEach(() => {
  for (const c of clients.splice(0)) c.disconnect();
});

/**
 * Resolves once a twin client with the back-off `reconnect`, pointed at a port
 * where nothing listens, has failed `times` times. A client that still retried
 * beside it, on the same clock and with the same back-off, would have had as
 * many chances to try again: what proves that one has stopped.
 */
async function twinHasFailed(times: number, reconnect: Partial<typeof DEFAULT_RECONNECT>): Promise<void> {
  const twin = track(new HttpRpc({ baseUrl: `http://127.0.0.1:${await freePort()}`, reconnect }));
  let failures = 0;
  twin.onStreamError(() => failures++);
  twin.connect().catch(() => undefined);
  await waitFor(`${times} failed attempts of a twin client`, () => failures >= times);
  twin.disconnect();
}

/** Pairs the way the front end does: the temporary client only proves the token. */
async function pairedClient(kernel: RunningKernel, baseUrl = kernel.baseUrl): Promise<HttpRpc> {
  const paired = await pairAndConnect(baseUrl, kernel.code);
  paired.client.disconnect();
  return track(new HttpRpc({ baseUrl, token: paired.token, reconnect: FAST }));
}

/** Sends a prompt and collects its session's events until the turn ends, approving what it asks. */
async function runTurn(client: HttpRpc, events: KernelEvent[], text: string) {
  const { session_id } = await client.call('session/new', { title: text });
  if (!session_id) throw new Error('session/new answered without a session_id');
  const ofSession = () => events.filter((e) => e.session_id === session_id);
  const accepted = await client.call('session/prompt', { session_id, text });
  expect(accepted.accepted).toBe(true);
  const approval = await waitFor('approval_request', () => ofSession().map((e) => isKind(e, 'approval_request')).find(Boolean));
  await client.call('approval/respond', { call_id: approval.call_id, approved: true });
  await waitFor('turn_end', () => ofSession().some((e) => e.kind === 'turn_end' || e.kind === 'error'));
  return { session_id, turn: ofSession() };
}

describe('gateway client against the stand-in kernel', () => {
  let kernel: RunningKernel;

  beforeAll(async () => {
    kernel = await startKernel({ port: await freePort(), fast: true });
  });
  afterAll(async () => {
    await kernel?.stop();
  });

  it('pairs, calls and streams a whole turn in order', async () => {
    const client = await pairedClient(kernel);
    const events: KernelEvent[] = [];
    client.subscribe((e) => events.push(e));
    await client.connect();
    expect(client.state).toBe('open');

    const health = await client.call('app/health');
    expect(typeof health.kernel_version).toBe('string');
    const { config } = await client.call('config/get');
    expect(config?.permissions?.approval_mode).toBe('confirm');

    const { turn } = await runTurn(client, events, 'please run `ls` for me');
    const kinds = turn.map((e) => e.kind);
    expect(kinds[0]).toBe('turn_start');
    expect(kinds[kinds.length - 1]).toBe('turn_end');
    expect(kinds).toEqual(expect.arrayContaining(['status', 'plan_update', 'tool_call_start', 'tool_call_end', 'memory_written', 'assistant_delta']));
    expect(kinds.lastIndexOf('assistant_delta')).toBeLessThan(kinds.indexOf('assistant_message'));
    const answer = turn.flatMap((e) => (isKind(e, 'assistant_delta') ? [e.text] : [])).join('');
    expect(answer).toBe(turn.map((e) => isKind(e, 'assistant_message')).find(Boolean)?.text);
    const end = turn.map((e) => isKind(e, 'turn_end')).find(Boolean)!;
    expect(end.usage?.output_tokens).toBeGreaterThan(0);
  });

  it('answers an unknown method with the kernel error and a refused token with "unauthorized"', async () => {
    const client = await pairedClient(kernel);
    const unknown: unknown = await client.call('no/such_method').catch((e: unknown) => e);
    expect(unknown).toBeInstanceOf(RpcError);
    expect((unknown as RpcError).code).toBe(-32601);

    const stranger = track(new HttpRpc({ baseUrl: kernel.baseUrl, token: 'not-a-token' }));
    await expect(stranger.call('app/health')).rejects.toMatchObject({ message: 'unauthorized', code: -32001 });
    const anonymous = track(new HttpRpc({ baseUrl: kernel.baseUrl }));
    await expect(anonymous.call('app/health')).rejects.toMatchObject({ code: -32001 });
  });

  it('keeps reconnecting with a refused token until disconnected', async () => {
    const refusals = () => kernel.log().split('\n').filter((l) => l.includes('events unauthorized')).length;
    const before = refusals();
    const client = track(new HttpRpc({ baseUrl: kernel.baseUrl, token: 'stale-token', reconnect: FAST }));
    const states: ConnectionState[] = [];
    client.onStateChange((s) => states.push(s));
    await expect(client.connect()).rejects.toThrow('SSE stream failed: HTTP 401');
    await waitFor('four refused stream openings', () => refusals() >= before + 4);
    expect(client.state).toBe('reconnecting');
    client.disconnect();
    const settled = refusals();
    // Five failures of the twin span its whole back-off ladder, twice the longest delay.
    await twinHasFailed(5, FAST);
    expect(refusals()).toBe(settled);
    expect(states).toEqual(['connecting', 'reconnecting', 'closed']);
  });

  it('fails a pairing with a wrong code and leaves no client behind', async () => {
    await expect(pairAndConnect(kernel.baseUrl, kernel.code === '000000' ? '111111' : '000000')).rejects.toMatchObject({
      message: 'pairing failed: HTTP 403',
      code: -32010,
    });
  });
});

describe('gateway client across a kernel restart', () => {
  let kernel: RunningKernel | undefined;
  afterAll(async () => {
    await kernel?.stop();
  });

  it('reconnects by itself while the kernel is down, and opens again once re-paired', async () => {
    const port = await freePort();
    const code = '424242';
    kernel = await startKernel({ port, code, fast: true });
    const client = await pairedClient(kernel);
    const states: ConnectionState[] = [];
    client.onStateChange((s) => states.push(s));
    let failures = 0;
    client.onStreamError(() => failures++);
    await client.connect();

    await kernel.stop();
    await waitFor('the client to notice the stop', () => client.state === 'reconnecting');
    const noticed = failures;
    await waitFor('two attempts to meet the closed port', () => failures >= noticed + 2);
    expect(client.state).toBe('reconnecting');

    kernel = await startKernel({ port, code, fast: true });
    // The new kernel refuses the old token; the client keeps trying it.
    await waitFor('a refused attempt at the new kernel', () => kernel!.log().includes('events unauthorized'));
    expect(client.state).toBe('reconnecting');

    // What the store does after a refused token: pair again, set the token, reconnect.
    const paired = await pairAndConnect(kernel.baseUrl, code);
    paired.client.disconnect();
    client.setToken(paired.token);
    client.disconnect();
    await client.connect();
    expect(client.state).toBe('open');
    expect(states).toEqual(['connecting', 'open', 'reconnecting', 'closed', 'reconnecting', 'open']);

    const events: KernelEvent[] = [];
    client.subscribe((e) => events.push(e), { replay: false });
    const { turn } = await runTurn(client, events, 'run `pwd` after the restart');
    expect(turn[turn.length - 1].kind).toBe('turn_end');
  });
});

/**
 * A relay in front of the kernel that, like a gateway replaying its recent
 * events after a reconnect, sends every frame it has relayed before to each
 * new /events stream. `cut` drops the open streams.
 */
function replayingRelay(kernelPort: number, port: number) {
  const frames: string[] = [];
  const open = new Set<ServerResponse>();
  let replayed = 0;
  const server: Server = createServer((req: IncomingMessage, res: ServerResponse) => {
    const upstream = httpRequest(
      { host: '127.0.0.1', port: kernelPort, method: req.method, path: req.url, headers: req.headers },
      (up) => {
        res.writeHead(up.statusCode ?? 502, up.headers);
        const isStream = req.url === '/events' && up.statusCode === 200;
        if (!isStream) {
          up.pipe(res);
          return;
        }
        open.add(res);
        res.on('close', () => {
          open.delete(res);
          up.destroy();
        });
        for (const f of frames) res.write(f);
        replayed += frames.length;
        let pending = '';
        up.setEncoding('utf8');
        up.on('data', (chunk: string) => {
          res.write(chunk);
          pending += chunk;
          let end: number;
          while ((end = pending.indexOf('\n\n')) >= 0) {
            const frame = pending.slice(0, end + 2);
            pending = pending.slice(end + 2);
            if (frame.includes('data:')) frames.push(frame);
          }
        });
        up.on('end', () => res.end());
      },
    );
    upstream.on('error', () => res.destroy());
    req.pipe(upstream);
  });
  return {
    listen: () => new Promise<void>((r) => server.listen(port, '127.0.0.1', () => r())),
    cut: () => {
      for (const res of open) res.destroy();
    },
    replayed: () => replayed,
    close: () =>
      new Promise<void>((r) => {
        for (const res of open) res.destroy();
        server.close(() => r());
      }),
  };
}

describe('gateway client with a gateway that replays after a reconnect', () => {
  let kernel: RunningKernel | undefined;
  let relay: ReturnType<typeof replayingRelay> | undefined;
  afterAll(async () => {
    await relay?.close();
    await kernel?.stop();
  });

  it('delivers each replayed event once and goes on with new ones', async () => {
    kernel = await startKernel({ port: await freePort(), fast: true });
    const relayPort = await freePort();
    relay = replayingRelay(kernel.port, relayPort);
    await relay.listen();
    const base = `http://127.0.0.1:${relayPort}`;

    const client = await pairedClient(kernel, base);
    const events: KernelEvent[] = [];
    client.subscribe((e) => events.push(e));
    await client.connect();
    const first = await runTurn(client, events, 'run `date` once');

    relay.cut();
    await waitFor('the cut to be noticed', () => client.state === 'reconnecting');
    await waitFor('the reconnect', () => client.state === 'open');
    await waitFor('the replay', () => relay!.replayed() >= first.turn.length);

    const second = await runTurn(client, events, 'run `whoami` next');
    const texts = events.map((e) => JSON.stringify(e));
    expect(new Set(texts).size).toBe(texts.length);
    expect(events.filter((e) => e.session_id === first.session_id)).toHaveLength(first.turn.length);
    expect(second.turn[second.turn.length - 1].kind).toBe('turn_end');
  });
});

describe('pairing whose proof stream fails', () => {
  let kernel: RunningKernel | undefined;
  let gate: Server | undefined;
  afterAll(async () => {
    await new Promise<void>((r) => (gate ? gate.close(() => r()) : r()));
    await kernel?.stop();
  });

  it('fails with the stream error and leaves no temporary client reconnecting', async () => {
    kernel = await startKernel({ port: await freePort(), fast: true });
    const gatePort = await freePort();
    let streamAttempts = 0;
    // Pairs through the kernel but names its own port, whose stream is unavailable.
    gate = createServer((req, res) => {
      if (req.url === '/events') {
        streamAttempts++;
        res.writeHead(503).end();
        return;
      }
      const chunks: Buffer[] = [];
      req.on('data', (c: Buffer) => chunks.push(c));
      req.on('end', async () => {
        const answer = await fetch(`${kernel!.baseUrl}/pair`, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: Buffer.concat(chunks),
        });
        const body = (await answer.json()) as { token: string; port: number };
        res.writeHead(answer.status, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify({ ...body, port: gatePort }));
      });
    });
    await new Promise<void>((r) => gate!.listen(gatePort, '127.0.0.1', () => r()));

    await expect(pairAndConnect(`127.0.0.1:${gatePort}`, kernel.code)).rejects.toThrow('SSE stream failed: HTTP 503');
    expect(streamAttempts).toBe(1);
    // Past the first two back-off delays a client left behind would have waited.
    await twinHasFailed(3, DEFAULT_RECONNECT);
    expect(streamAttempts).toBe(1);
  });
});
