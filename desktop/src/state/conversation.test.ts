import { describe, expect, it } from 'vitest';
import { RpcError } from '@tidewright/shared/http-rpc';
import type { KernelEvent } from '@tidewright/shared/types';
import type { ChatItem } from './conversation-types';
import { exportFileName, exportMarkdown } from './conversation';
import { CONFIG, FakeClient, makeStore } from './store-fixtures';

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function kinds(items: ChatItem[] | undefined) {
  return (items ?? []).map((i) => i.kind);
}

describe('runTask', () => {
  it.each([
    ['blank lines around the task', '\n  fix the build\nthen test  \n', 'fix the build', 'fix the build\nthen test'],
    ['a long first line', 'x'.repeat(30), 'x'.repeat(24), 'x'.repeat(30)],
    ['a carriage return before the line feed', 'one\r\ntwo', 'one\r', 'one\r\ntwo'],
    ['a surrogate pair across the limit', `${'a'.repeat(23)}😀b`, 'a'.repeat(23), `${'a'.repeat(23)}😀b`],
  ])('titles the session from %s and sends the trimmed text', async (_name, text, title, sent) => {
    const { store, client } = makeStore();
    expect(await store.actions.runTask(text, { navigate: true })).toBe(true);
    expect(client.paramsOf('session/new')).toEqual([{ title }]);
    expect(client.paramsOf('session/prompt')).toEqual([{ session_id: 'new-1', text: sent }]);
    const s = store.getData();
    expect(s.sessions[0]).toEqual({
      session_id: 'new-1',
      title,
      created_at: '2023-11-14T22:13:20.000Z',
      message_count: 0,
    });
    expect(s.activeSessionId).toBe('new-1');
    expect(s.view).toBe('chat');
    expect(s.itemsBySession['new-1']).toMatchObject([{ kind: 'user', text: sent }]);
    expect(s.runningBySession['new-1']).toBe(true);
    expect(s.sessionMeta['new-1']).toMatchObject({ queued: true, startedAt: 1_700_000_000_000 });
  });

  it('a blank text calls nothing and reports no session', async () => {
    const { store, client } = makeStore();
    expect(await store.actions.runTask(' \n\t ')).toBe(false);
    expect(client.calls).toEqual([]);
  });

  it('a refused session/new changes nothing and reports no session', async () => {
    const client = new FakeClient({ answers: { 'session/new': () => { throw new RpcError('down', -32000); } } });
    const { store } = makeStore({ client });
    const before = store.getData();
    expect(await store.actions.runTask('do it')).toBe(false);
    expect(store.getData()).toBe(before);
  });

  it('without navigate the view stays', async () => {
    const { store } = makeStore();
    await store.actions.runTask('task');
    expect(store.getData().view).toBe('home');
  });
});

describe('send', () => {
  it('a refused prompt leaves the user item and an error item, and the session idle', async () => {
    const client = new FakeClient({ answers: { 'session/prompt': () => { throw new RpcError('unknown session', -32602); } } });
    const { store } = makeStore({ client });
    store.actions.selectSession('s');
    await store.actions.send('  hi  ');
    const s = store.getData();
    expect(s.itemsBySession.s).toMatchObject([
      { kind: 'user', text: '  hi  ' },
      { kind: 'error', message: 'unknown session' },
    ]);
    expect(s.runningBySession.s).toBe(false);
    expect(s.sessionMeta.s.queued).toBe(false);
  });

  it.each([
    ['a text', 't7', 't7'],
    ['a number', 7, '7'],
  ])('a prompt whose turn id the kernel answers as %s ends with its turn', async (_name, answered, inEvents) => {
    const client = new FakeClient({ answers: { 'session/prompt': { accepted: true, turn_id: answered } } });
    const { store, frame } = makeStore({ client });
    store.start();
    await settle();
    store.actions.selectSession('s');
    await store.actions.send('hi');
    // The prompt names its turn as the events will: a turn no prompt names is another writer's.
    expect(store.getData().itemsBySession.s).toMatchObject([{ kind: 'user', pending: 'sent', turnId: inEvents }]);
    for (const event of [
      { kind: 'turn_start', turn_id: answered },
      { kind: 'assistant_message', turn_id: answered, text: 'hello' },
      { kind: 'turn_end', turn_id: answered, cost_usd: 0.1 },
    ]) client.emit({ session_id: 's', ...event } as KernelEvent);
    frame();
    const s = store.getData();
    expect(s.itemsBySession.s).toMatchObject([
      { kind: 'user', text: 'hi', turnId: inEvents },
      { kind: 'assistant', text: 'hello', streaming: false },
    ]);
    expect(s.itemsBySession.s[0]).not.toHaveProperty('pending');
    expect(s.runningBySession.s).toBe(false);
    store.stop();
  });

  it('does nothing without an active session or with a blank text', async () => {
    const { store, client } = makeStore();
    await store.actions.send('hi');
    store.actions.selectSession('s');
    await store.actions.send('   ');
    expect(client.methods()).toEqual(['session/history']);
  });

  it('clears the last turn statistics', async () => {
    const { store, client, frame } = makeStore();
    store.start();
    await settle();
    client.emit({ kind: 'turn_end', session_id: 'x', turn_id: 't', cost_usd: 1 } as KernelEvent);
    frame();
    expect(store.getData().stats.turnId).toBe('t');
    store.actions.selectSession('s');
    await store.actions.send('go');
    expect(store.getData().stats.turnId).toBeNull();
    store.stop();
  });
});

describe('event delivery', () => {
  it('events that arrive together are applied in one update on the next frame', async () => {
    const { store, client, frame } = makeStore();
    store.start();
    await settle();
    let updates = 0;
    store.subscribe(() => (updates += 1));
    for (const text of ['a', 'b', 'c']) {
      client.emit({ kind: 'assistant_delta', session_id: 's', text } as KernelEvent);
    }
    expect(store.getState().itemsBySession.s).toBeUndefined();
    frame();
    expect(updates).toBe(1);
    expect(store.getState().itemsBySession.s).toMatchObject([{ kind: 'assistant', text: 'abc' }]);
    store.stop();
  });

  it('an action sees events that are still waiting for their frame', async () => {
    const { store, client } = makeStore();
    store.start();
    await settle();
    store.actions.selectSession('s');
    client.emit({ kind: 'assistant_message', session_id: 's', text: 'earlier' } as KernelEvent);
    await store.actions.send('later');
    expect(kinds(store.getData().itemsBySession.s)).toEqual(['assistant', 'user']);
    store.stop();
  });

  it('exposes the active session as items and running', async () => {
    const { store } = makeStore();
    store.actions.selectSession('s');
    void store.actions.send('hi');
    const state = store.getState();
    expect(state.items).toBe(state.itemsBySession.s);
    expect(state.running).toBe(true);
  });
});

describe('interrupt', () => {
  it('interruptSession clears the queue mark on success; interrupt changes nothing itself', async () => {
    const client = new FakeClient({ answers: { 'session/interrupt': {} } });
    const { store } = makeStore({ client });
    store.actions.selectSession('s');
    await store.actions.send('go');
    const before = store.getData();
    await store.actions.interrupt();
    expect(store.getData()).toBe(before);
    await store.actions.interruptSession('s');
    expect(store.getData().sessionMeta.s.queued).toBe(false);
    expect(store.getData().runningBySession.s).toBe(true);
    expect(client.paramsOf('session/interrupt')).toEqual([{ session_id: 's' }, { session_id: 's' }]);
  });

  it('a failed interruptSession keeps the session queued', async () => {
    const { store } = makeStore();
    store.actions.selectSession('s');
    await store.actions.send('go');
    await store.actions.interruptSession('s');
    expect(store.getData().sessionMeta.s.queued).toBe(true);
  });
});

describe('respondApproval', () => {
  async function withApproval(tool: string, client = new FakeClient({ answers: { 'approval/respond': {} } })) {
    const harness = makeStore({ client });
    harness.store.start();
    await settle();
    client.emit({ kind: 'approval_request', session_id: 's', call_id: 'c1', tool, args_preview: 'x', reason: 'r' } as KernelEvent);
    harness.frame();
    return harness;
  }

  it.each([
    ['once', true],
    ['deny', false],
    ['always', true],
  ] as const)('%s answers approved=%s and removes the approval at once', async (decision, approved) => {
    const { store, client } = await withApproval('read_file');
    const done = store.actions.respondApproval('c1', decision);
    expect(store.getData().approvals).toEqual([]);
    await done;
    expect(client.paramsOf('approval/respond')).toEqual([{ call_id: 'c1', approved }]);
    expect(client.methods()).not.toContain('config/set');
    store.stop();
  });

  it('sends a note only when one is given', async () => {
    const { store, client } = await withApproval('x');
    await store.actions.respondApproval('c1', 'once', '');
    client.emit({ kind: 'approval_request', session_id: 's', call_id: 'c2', tool: 'x', args_preview: '', reason: '' } as KernelEvent);
    await store.actions.respondApproval('c2', 'once', 'edited');
    expect(client.paramsOf('approval/respond')).toEqual([
      { call_id: 'c1', approved: true },
      { call_id: 'c2', approved: true, note: 'edited' },
    ]);
    store.stop();
  });

  it('always adds a new tool to always_allow, keeping the other permissions', async () => {
    const client = new FakeClient({
      answers: {
        'approval/respond': () => { throw new RpcError('gone', -32000); },
        'config/set': (p: Record<string, unknown>) => ({ config: { ...CONFIG, ...(p.patch as object) } }),
      },
    });
    const { store } = await withApproval('write_file', client);
    await store.actions.respondApproval('c1', 'always');
    const patch = { permissions: { ...CONFIG.permissions, always_allow: ['read_file', 'write_file'] } };
    expect(client.paramsOf('config/set')).toEqual([{ patch }]);
    expect(store.getData().config).toEqual({ ...CONFIG, ...patch });
    store.stop();
  });

  it('always without a held configuration reads it first, and writes nothing when that fails', async () => {
    const client = new FakeClient({ answers: { 'approval/respond': {}, 'config/set': { config: CONFIG } } });
    // Not started: no configuration is held.
    const { store } = makeStore({ client });
    store.handleEvent({ kind: 'approval_request', session_id: 's', call_id: 'c1', tool: 'write_file', args_preview: '', reason: '' } as KernelEvent);
    await store.actions.respondApproval('c1', 'always');
    expect(client.methods()).toEqual(['approval/respond', 'config/get', 'config/set']);
    expect(client.paramsOf('config/set')[0]).toEqual({
      patch: { permissions: { ...CONFIG.permissions, always_allow: ['read_file', 'write_file'] } },
    });

    const failing = new FakeClient({ answers: { 'approval/respond': {}, 'config/get': () => { throw new TypeError('Failed to fetch'); } } });
    const second = makeStore({ client: failing });
    second.store.handleEvent({ kind: 'approval_request', session_id: 's', call_id: 'c1', tool: 'write_file', args_preview: '', reason: '' } as KernelEvent);
    await second.store.actions.respondApproval('c1', 'always');
    expect(failing.methods()).toEqual(['approval/respond', 'config/get']);
  });

  it('always for an unknown call id answers it but touches no configuration', async () => {
    const { store, client } = await withApproval('x');
    await store.actions.respondApproval('nope', 'always');
    expect(client.methods().filter((m) => m.startsWith('config/'))).toEqual(['config/get']); // start-up's one read
    expect(client.paramsOf('approval/respond')).toEqual([{ call_id: 'nope', approved: true }]);
    store.stop();
  });
});

describe('toggles, branch, clear', () => {
  async function seeded() {
    const h = makeStore({ client: new FakeClient({ answers: { 'session/list': { sessions: [{ session_id: 'a', title: 'Alpha', created_at: '', message_count: 3 }] } } }) });
    h.store.start();
    await settle();
    const events = [
      { kind: 'tool_call_start', session_id: 'a', call_id: 'c', tool: 't', args_preview: '' },
      { kind: 'tool_call_start', session_id: 'b', call_id: 'c', tool: 't', args_preview: '' },
      { kind: 'plan_update', session_id: 'a', turn_id: 't', steps: ['A', 'B'] },
    ];
    for (const e of events) h.client.emit(e as KernelEvent);
    h.frame();
    return h;
  }

  it('toggleToolCard flips every card with that call id in every session', async () => {
    const { store } = await seeded();
    store.actions.toggleToolCard('c');
    const s = store.getData();
    expect([s.itemsBySession.a[0], s.itemsBySession.b[0]]).toMatchObject([
      { card: { expanded: true } },
      { card: { expanded: true } },
    ]);
    store.stop();
  });

  it('a branch copies the transcript with the same ids, so plan toggles show in both', async () => {
    const { store, now } = await seeded();
    store.actions.branchSession('a', '');
    const branchId = `mock-session-${now.value}`;
    let s = store.getData();
    expect(s.sessions[0]).toMatchObject({ session_id: branchId, title: 'Alpha（分支）', message_count: 3 });
    expect(s.activeSessionId).toBe(branchId);
    expect(s.view).toBe('chat');
    expect(s.itemsBySession[branchId].map((i) => i.id)).toEqual(s.itemsBySession.a.map((i) => i.id));
    expect(s.sessionMeta[branchId]).toBeUndefined();
    const planId = s.itemsBySession.a[1].id;
    store.actions.togglePlan(planId);
    store.actions.togglePlanStep(planId, 1);
    store.actions.togglePlanStep(planId, 5);
    s = store.getData();
    for (const id of ['a', branchId]) {
      expect(s.itemsBySession[id][1]).toMatchObject({
        plan: { collapsed: true, steps: [{ text: 'A', done: false }, { text: 'B', done: true }] },
      });
    }
    now.value += 1;
    store.actions.branchSession(branchId, '');
    expect(store.getData().sessions[0].title).toBe('Alpha（分支）（分支）');
    now.value += 1;
    store.actions.branchSession('missing', '');
    expect(store.getData().sessions[0]).toMatchObject({ title: '会话（分支）', message_count: 0 });
    expect(store.getData().itemsBySession[`mock-session-${now.value}`]).toEqual([]);
    store.stop();
  });

  it('clearing a session empties its transcript and run data but keeps running flag and approvals', async () => {
    const { store, client, frame } = await seeded();
    store.actions.selectSession('a');
    await store.actions.send('go');
    client.emit({ kind: 'approval_request', session_id: 'a', call_id: 'q', tool: 't', args_preview: '', reason: '' } as KernelEvent);
    frame();
    store.actions.clearSessionMessages('a');
    const s = store.getData();
    expect(s.itemsBySession.a).toEqual([]);
    expect(s.sessionMeta.a).toBeUndefined();
    expect(s.runningBySession.a).toBe(true);
    expect(s.approvals).toHaveLength(1);
    store.stop();
  });
});

describe('export', () => {
  const items: ChatItem[] = [
    { id: '1', ts: 0, kind: 'user', text: 'line one\nline two' },
    { id: '2', ts: 0, kind: 'status', text: 'thinking' },
    { id: '3', ts: 0, kind: 'tool', card: { call_id: 'c', tool: 'read_file', args_preview: '{"path":"a"}', status: 'ok', result_preview: '', duration_ms: 1, expanded: false } },
    { id: '4', ts: 0, kind: 'assistant', text: '', streaming: false },
    { id: '5', ts: 0, kind: 'assistant', text: 'answer', streaming: false },
    { id: '6', ts: 0, kind: 'error', message: 'oops' },
  ];

  it('writes user, assistant, tool and error items and drops the rest', () => {
    expect(exportMarkdown(items, 'T')).toBe(
      '# T\n\n> line one\nline two\n\n[工具] read_file {"path":"a"}\n\nanswer\n\n[错误] oops',
    );
  });

  it.each([
    ['only status items', [items[1]], 'T', '# T\n\n'],
    ['an empty title', [], '', '# 会话记录\n\n'],
  ])('%s', (_name, list, title, expected) => {
    expect(exportMarkdown(list, title)).toBe(expected);
  });

  it.each([
    ['a/b:c', 'a_b_c.md'],
    ['', 'session.md'],
    ['q\\*?"<>|', 'q_______.md'],
  ])('the title %j gives the file name %s', (title, name) => {
    expect(exportFileName(title)).toBe(name);
  });

  it('exportSession downloads the transcript held in memory as Markdown', () => {
    const { store, deps } = makeStore();
    store.actions.exportSession('none', 'a/b');
    // downloadText adds the UTF-8 character set: text/markdown;charset=utf-8.
    expect(deps.download).toHaveBeenCalledWith('a_b.md', '# a/b\n\n', 'text/markdown');
  });
});
