// Answers and events in forms the protocol does not allow, and ids that are
// member names of plain objects: the store keeps every good part.
import { describe, expect, it } from 'vitest';
import { RpcError, StreamError } from '@tidewright/shared/http-rpc';
import type { KernelEvent } from '@tidewright/shared/types';
import { isUnreachable } from './app-store';
import { foldEvents } from './fold';
import { INITIAL_CONVERSATION } from './conversation-types';
import { FakeClient, makeStore, type Answer } from './store-fixtures';

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
/** Entries that are not objects, around one good entry. */
const around = <T,>(good: T) => [null, 7, 'text', [good], good, undefined];

type Harness = ReturnType<typeof makeStore>;

describe('lists with entries that are not objects', () => {
  const SESSION = { session_id: 's1', title: 'S', created_at: '', message_count: 0 };
  const cases: Array<[string, string, Answer, (h: Harness) => Promise<unknown>, (h: Harness) => unknown, unknown]> = [
    ['session/list at start-up', 'session/list', { sessions: around(SESSION) }, async () => {}, (h) => h.store.getData().sessions, [SESSION]],
    ['groups/list', 'groups/list', { groups: around({ id: 'g' }) }, (h) => h.store.actions.loadGroups(), (h) => h.store.getData().groups, [{ id: 'g' }]],
    ['skills/list', 'skills/list', { skills: around({ id: 'k' }) }, (h) => h.store.actions.loadSkills(), (h) => h.store.getData().skills, [{ id: 'k' }]],
    ['evolution/list', 'evolution/list', { events: around({ id: 'e' }) }, (h) => h.store.actions.loadEvolution(), (h) => h.store.getData().evolution, [{ id: 'e' }]],
    ['trace/list', 'trace/list', { events: around({ kind: 'turn_end' }) }, (h) => h.store.actions.loadTraces('s1'), (h) => h.store.getData().tracesBySession.s1, [{ kind: 'turn_end' }]],
    ['memory/list', 'memory/list', { items: around({ id: 1 }), total: 1 }, (h) => h.store.actions.loadMemory(), (h) => h.store.getData().memory, [{ id: 1 }]],
    ['memory/search', 'memory/search', { items: around({ id: 1 }) }, (h) => h.store.actions.loadMemory(undefined, 'q'), (h) => h.store.getData().memoryTotal, 1],
    ['groups/roundtable', 'groups/roundtable', { turn_ids: [null, 't1', 3, { id: 't2' }] }, (h) => h.store.actions.roundtable('g', 'go'), () => undefined, undefined],
    [
      'session/history',
      'session/history',
      { messages: around({ role: 'user', content: 'q', ts: '' }) },
      async (h) => {
        h.store.actions.selectSession('s1');
        await settle();
      },
      (h) => h.store.getData().itemsBySession.s1.map((i) => i.kind),
      ['user'],
    ],
  ];

  it.each(cases)('%s keeps the entries that are objects', async (_name, method, answer, act, read, expected) => {
    const client = new FakeClient({ answers: { [method]: answer } });
    const h = makeStore({ client });
    h.store.start();
    await settle();
    const result = await act(h);
    // Entries come back in their record types: missing fields filled in, numbers as ids written out.
    if (method === 'groups/roundtable') expect(result).toEqual(['t1', '3']);
    else expect(read(h)).toMatchObject(expected as object);
    h.store.stop();
  });

  it('a session list with a null entry is loaded, made active and not asked for again', async () => {
    const client = new FakeClient({ answers: { 'session/list': { sessions: [null, SESSION] } } });
    const { store } = makeStore({ client });
    store.start();
    await settle();
    client.dropStream();
    client.reopen();
    await settle();
    expect(store.getData().activeSessionId).toBe('s1');
    expect(client.paramsOf('session/list')).toHaveLength(1);
    store.stop();
  });

  it('a skill switch beside a null entry switches the skill and throws nothing', async () => {
    const client = new FakeClient({
      answers: { 'skills/list': { skills: [null, { id: 'k', enabled: true }] }, 'skills/set_enabled': { skill: null } },
    });
    const { store } = makeStore({ client });
    await store.actions.loadSkills();
    await expect(store.actions.setSkillEnabled('k', false)).resolves.toBeUndefined();
    expect(store.getData().skills).toMatchObject([{ id: 'k', enabled: false }]);
  });
});

describe('isUnreachable', () => {
  it.each([
    ['the page network failure', new TypeError('Failed to fetch'), true],
    ['a call time-out', new RpcError('request timeout after 30000ms', -32003), true],
    ['a stream that ended without a status', new StreamError('SSE stream ended', 'ended'), true],
    ['a refused token', new RpcError('unauthorized', -32001), false],
    ['a kernel error', new RpcError('Method not found', -32601), false],
    ['a stream refused with a status', new StreamError('SSE stream failed: HTTP 401', 'status', 401), false],
    ['an answer that is not JSON', new SyntaxError('Unexpected token <'), false],
    ['a fault of the page itself', new Error('boom'), false],
    ['a message that merely looks like a network failure', new Error('Failed to fetch'), false],
  ])('%s: %s', (_name, err, expected) => {
    expect(isUnreachable(err)).toBe(expected);
  });
});

describe('session ids that are member names of plain objects', () => {
  const NAMES = ['__proto__', 'constructor', 'toString', 'hasOwnProperty', 'valueOf'];

  it.each(NAMES)('"%s" is a plain key: the other events of the same batch are kept', (id) => {
    const at = 1_700_000_000_000;
    const events: KernelEvent[] = [
      { kind: 'status', session_id: 'before', text: 'one' },
      { kind: 'turn_start', session_id: id, turn_id: 't' },
      { kind: 'assistant_delta', session_id: id, text: 'Hel' },
      { kind: 'assistant_delta', session_id: id, text: 'lo' },
      { kind: 'turn_end', session_id: id, turn_id: 't', cost_usd: 0.5 },
      { kind: 'status', session_id: 'after', text: 'two' },
    ];
    const s = foldEvents(INITIAL_CONVERSATION, events.map((event) => ({ event, at })));
    expect(Object.keys(s.itemsBySession)).toEqual(['before', id, 'after']);
    expect(s.itemsBySession[id]).toMatchObject([{ kind: 'assistant', text: 'Hello', streaming: false }]);
    expect(s.sessionMeta[id]).toMatchObject({ turns: 1, costUsd: 0.5 });
    expect(s.runningBySession[id]).toBe(false);
    expect(s.itemsBySession.after).toHaveLength(1);
    // Nothing leaked into the prototype every object shares.
    expect(Object.getPrototypeOf({})).toBe(Object.prototype);
    expect(Object.keys(Object.prototype)).toEqual([]);
  });

  it.each(NAMES)('"%s" works through the store: prompt, history, traces, branch', async (id) => {
    const client = new FakeClient({
      answers: {
        'session/list': { sessions: [{ session_id: id, title: 'odd', created_at: '', message_count: 1 }] },
        'session/history': { messages: [{ role: 'user', content: 'old', ts: '' }] },
        'trace/list': { events: [{ kind: 'turn_end', ts: '', data: {} }] },
      },
    });
    const { store, frame } = makeStore({ client });
    store.start();
    await settle();
    store.actions.selectSession(id);
    await settle();
    await store.actions.send('new');
    client.emit({ kind: 'turn_start', session_id: id } as KernelEvent);
    frame();
    await store.actions.loadTraces(id);
    store.actions.branchSession(id, 'copy');
    const s = store.getData();
    expect(s.itemsBySession[id].map((i) => i.kind)).toEqual(['user', 'user']);
    expect(s.runningBySession[id]).toBe(true);
    expect(s.sessionMeta[id].queued).toBe(false);
    expect(s.tracesBySession[id]).toHaveLength(1);
    expect(s.itemsBySession[s.activeSessionId!]).toHaveLength(2);
    store.stop();
  });
});
