// The event stream drops in the middle of a turn and opens again later: what
// the kernel sent meanwhile is lost, and is read back from history and trace.
import { describe, expect, it } from 'vitest';
import { RpcError } from '@tidewright/shared/http-rpc';
import type { KernelEvent } from '@tidewright/shared/types';
import { FakeClient, makeStore, type Answer } from './store-fixtures';

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const SESSIONS = [
  { session_id: 'a', title: 'A', created_at: '', message_count: 0 },
  { session_id: 'b', title: 'B', created_at: '', message_count: 0 },
];
const ANSWER = 'Hello, here is the whole answer.';
const ev = (e: Record<string, unknown>) => ({ session_id: 'a', ...e }) as KernelEvent;

const trace = (...kinds: Array<[string, Record<string, unknown>]>) => ({
  events: kinds.map(([kind, data]) => ({ ts: '2026-03-01T10:00:00Z', kind, data })),
});
const TURN_END = { turn_id: 't1', usage: { input_tokens: 900, output_tokens: 30 }, cost_usd: 0.002, duration_ms: 2400 };

/** Session a runs a turn; the stream drops after the first piece of the answer. */
async function droppedMidTurn() {
  const client = new FakeClient({
    answers: { 'session/list': { sessions: SESSIONS }, 'session/prompt': { accepted: true, turn_id: 't1' } },
  });
  const h = makeStore({ client });
  h.store.start();
  await settle();
  h.store.actions.selectSession('a');
  await settle();
  await h.store.actions.send('q');
  for (const e of [
    { kind: 'turn_start', turn_id: 't1' },
    { kind: 'plan_update', turn_id: 't1', steps: ['look', 'answer'] },
    { kind: 'tool_call_start', call_id: 'c1', tool: 'read_file', args_preview: '{}' },
    { kind: 'assistant_delta', turn_id: 't1', text: 'Hello, ' },
  ]) {
    client.emit(ev(e));
  }
  h.frame();
  client.dropStream();
  return { ...h, client };
}

const kinds = (store: ReturnType<typeof makeStore>['store']) =>
  store.getData().itemsBySession.a.map((i) =>
    i.kind === 'assistant' ? `assistant${i.streaming ? '…' : ''}:${i.text}` : i.kind === 'error' ? `error:${i.message}` : i.kind,
  );

describe('catch-up after the event stream opens again', () => {
  it.each<[string, Answer, Answer, string[], Record<string, unknown>]>([
    [
      'the turn ended meanwhile: its answer once, its end from the trace',
      { messages: [{ role: 'user', content: 'q', ts: '' }, { role: 'assistant', content: ANSWER, ts: '' }] },
      trace(['turn_start', { turn_id: 't1' }], ['tool_call_end', { call_id: 'c1', ok: true }], ['assistant_message', { text: ANSWER }], ['turn_end', TURN_END]),
      ['user', 'plan', 'tool', `assistant:${ANSWER}`],
      { turns: 1, costUsd: 0.002, durationMs: 2400 },
    ],
    [
      'the turn failed meanwhile: the error is shown',
      { messages: [{ role: 'user', content: 'q', ts: '' }] },
      trace(['turn_start', { turn_id: 't1' }], ['error', { turn_id: 't1', message: 'model unavailable' }]),
      ['user', 'plan', 'tool', 'assistant:Hello, ', 'error:model unavailable'],
      { turns: 0 },
    ],
    [
      'no trace to tell: the answer in the history ends the turn',
      { messages: [{ role: 'user', content: 'q', ts: '' }, { role: 'assistant', content: ANSWER, ts: '' }] },
      () => {
        throw new RpcError('method not found', -32601);
      },
      ['user', 'plan', 'tool', `assistant:${ANSWER}`],
      { turns: 0, queued: false },
    ],
  ])('%s; the session stops running', async (_name, historyAnswer, traceAnswer, transcript, meta) => {
    const { store, client } = await droppedMidTurn();
    client.answers['session/history'] = historyAnswer;
    client.answers['trace/list'] = traceAnswer;
    client.reopen();
    await settle();
    expect(kinds(store)).toEqual(transcript);
    const s = store.getData();
    expect(s.runningBySession.a).toBe(false);
    expect(s.sessionMeta.a).toMatchObject(meta);
    expect(client.paramsOf('session/history')).toContainEqual({ session_id: 'a', limit: 200 });
    store.stop();
  });

  it('leaves a turn still under way running, and its later events finish it once', async () => {
    const { store, client, frame } = await droppedMidTurn();
    client.answers['session/history'] = { messages: [{ role: 'user', content: 'q', ts: '' }] };
    client.answers['trace/list'] = trace(['turn_start', { turn_id: 't1' }], ['tool_call_end', { call_id: 'c1', ok: true }]);
    client.reopen();
    await settle();
    expect(store.getData().runningBySession.a).toBe(true);
    client.emit(ev({ kind: 'assistant_message', text: ANSWER }));
    client.emit(ev({ kind: 'turn_end', ...TURN_END }));
    frame();
    expect(kinds(store)).toEqual(['user', 'plan', 'tool', `assistant:${ANSWER}`]);
    expect(store.getData().sessionMeta.a).toMatchObject({ turns: 1 });
    expect(store.getData().runningBySession.a).toBe(false);
    store.stop();
  });

  it('ends the turn of a follow-up that failed while the stream was down, though the history keeps no answer of it', async () => {
    const client = new FakeClient({
      answers: {
        'session/list': { sessions: SESSIONS },
        'session/prompt': (p: Record<string, unknown>) => ({ accepted: true, turn_id: `t-${String(p.text)}` }),
      },
    });
    const { store, frame } = makeStore({ client });
    store.start();
    await settle();
    store.actions.selectSession('a');
    await settle();
    await store.actions.send('one');
    client.emit(ev({ kind: 'turn_start', turn_id: 't-one' }));
    client.emit(ev({ kind: 'assistant_delta', turn_id: 't-one', text: 'Hel' }));
    frame();
    await store.actions.send('two');
    client.dropStream();
    client.answers['session/history'] = {
      messages: [
        { role: 'user', content: 'one', ts: '' },
        { role: 'assistant', content: ANSWER, ts: '' },
        { role: 'user', content: 'two', ts: '' },
      ],
    };
    client.answers['trace/list'] = trace(
      ['turn_start', { turn_id: 't-one' }],
      ['turn_end', { ...TURN_END, turn_id: 't-one' }],
      ['turn_start', { turn_id: 't-two' }],
      ['error', { turn_id: 't-two', message: 'model unavailable' }],
    );
    client.reopen();
    await settle();
    expect(kinds(store)).toEqual(['user', `assistant:${ANSWER}`, 'user', 'error:model unavailable']);
    expect(store.getData().runningBySession.a).toBe(false);
    expect(store.getData().sessionMeta.a.queued).toBe(false);
    store.stop();
  });

  it('reads back the running and queued sessions and the active one, and no other', async () => {
    const client = new FakeClient({
      answers: {
        'session/list': { sessions: SESSIONS },
        'session/history': { messages: [] },
        'trace/list': { events: [] },
      },
    });
    const { store } = makeStore({ client });
    store.start();
    await settle();
    client.emit({ kind: 'turn_start', session_id: 'elsewhere' } as KernelEvent);
    await store.actions.runTask('queued task'); // new-1: queued, and now the active session
    client.dropStream();
    client.reopen();
    await settle();
    expect(client.paramsOf('session/history').map((p) => p.session_id)).toEqual(['new-1']);
    store.stop();
  });

  it('reads the history of any other session again when it is next opened, adding only what it missed', async () => {
    const said = (...texts: string[]) => ({
      messages: texts.map((content, i) => ({ role: i % 2 ? 'assistant' : 'user', content, ts: '' })),
    });
    let historyOfB = said('x', 'y');
    const client = new FakeClient({
      answers: {
        'session/list': { sessions: SESSIONS },
        'session/history': (p: Record<string, unknown>) => (p.session_id === 'b' ? historyOfB : { messages: [] }),
      },
    });
    const { store } = makeStore({ client });
    store.start();
    await settle();
    store.actions.selectSession('b');
    await settle();
    store.actions.selectSession('a');
    client.dropStream();
    historyOfB = said('x', 'y', 'z', 'w'); // another client's turn, while the stream was down
    client.reopen();
    await settle();
    store.actions.selectSession('b');
    await settle();
    expect(store.getData().itemsBySession.b.map((i) => (i.kind === 'user' || i.kind === 'assistant' ? i.text : i.kind))).toEqual(['x', 'y', 'z', 'w']);
    store.stop();
  });
});
