import { describe, expect, it } from 'vitest';
import { RpcError } from '@tidewright/shared/http-rpc';
import type { KernelEvent } from '@tidewright/shared/types';
import { APPEARANCE_KEY, DEFAULT_APPEARANCE, loadAppearance } from './appearance';
import { FakeClient, makeStore, memoryStorage } from './store-fixtures';

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const NOW = 1_700_000_000_000;

const SESSIONS = ['a', 'b', 'c'].map((id) => ({ session_id: id, title: id.toUpperCase(), created_at: '', message_count: 0 }));

async function listed(answers: Record<string, unknown> = {}) {
  const client = new FakeClient({ answers: { 'session/list': { sessions: SESSIONS }, ...answers } });
  const h = makeStore({ client });
  h.store.start();
  await settle();
  return h;
}

describe('selectSession and history', () => {
  it('activates the session, opens the chat and turns its history into items', async () => {
    const { store, client } = await listed({
      'session/history': {
        messages: [
          { role: 'user', content: 'q', ts: '2026-03-01T10:00:00Z' },
          { role: 'assistant', content: 'a', ts: 'not a date' },
          { role: 'tool', content: 't', ts: '1970-01-01T00:00:00Z' },
        ],
      },
    });
    store.actions.selectSession('b');
    expect(store.getData()).toMatchObject({ activeSessionId: 'b', view: 'chat' });
    expect(store.getData().itemsBySession.b).toEqual([]);
    await settle();
    expect(client.paramsOf('session/history')).toEqual([{ session_id: 'b', limit: 200 }]);
    expect(store.getData().itemsBySession.b).toMatchObject([
      { kind: 'user', text: 'q', ts: Date.parse('2026-03-01T10:00:00Z') },
      { kind: 'assistant', text: 'a', streaming: false, ts: NOW },
      { kind: 'status', text: 't', ts: NOW },
    ]);
    store.stop();
  });

  it('merges a history that arrives after live events: the earlier messages first, the live items after', async () => {
    let answer!: (value: unknown) => void;
    const { store, client } = await listed({ 'session/history': () => new Promise((r) => (answer = r)) });
    store.actions.selectSession('b');
    client.emit({ kind: 'status', session_id: 'b', text: 'live' } as KernelEvent);
    await Promise.resolve();
    answer({ messages: [{ role: 'user', content: 'old', ts: '' }] });
    await settle();
    expect(store.getData().itemsBySession.b).toMatchObject([
      { kind: 'user', text: 'old' },
      { kind: 'status', text: 'live' },
    ]);
    store.stop();
  });

  it('asks for a history until it has loaded, whatever the transcript holds; then only while the transcript is empty', async () => {
    const { store, client, frame } = await listed({
      'session/history': (p: Record<string, unknown>) => {
        if (p.session_id === 'b') throw new RpcError('x', 1);
        return { messages: [] };
      },
    });
    const select = async (id: string) => {
      store.actions.selectSession(id);
      await settle();
    };
    await select('b');
    await select('b');
    client.emit({ kind: 'status', session_id: 'c', text: 'x' } as KernelEvent);
    frame();
    await select('c'); // live items, history never loaded
    await select('c'); // loaded, and the transcript holds an item
    await select('a'); // loaded empty: asked again while empty
    await select('a');
    expect(client.paramsOf('session/history').map((p) => p.session_id)).toEqual(['b', 'b', 'c', 'a', 'a']);
    expect(store.getData().itemsBySession.c).toMatchObject([{ kind: 'status', text: 'x' }]);
    store.stop();
  });
});

describe('session edits', () => {
  it('renames with the trimmed title and ignores a blank one', async () => {
    const { store, client } = await listed();
    store.actions.renameSession('b', '   ');
    store.actions.renameSession('b', '  New  ');
    await settle();
    expect(store.getData().sessions[1].title).toBe('New');
    expect(client.paramsOf('session/update')).toEqual([{ session_id: 'b', title: 'New' }]);
    store.stop();
  });

  it('deleting the active session leaves none active and unarchives it; the edit stands when refused', async () => {
    const { store, client } = await listed();
    store.actions.archiveSession('a');
    store.actions.deleteSession('a');
    await settle();
    const s = store.getData();
    expect(s.sessions.map((x) => x.session_id)).toEqual(['b', 'c']);
    expect(s.archivedIds).toEqual([]);
    expect(s.activeSessionId).toBeNull();
    expect(client.paramsOf('session/delete')).toEqual([{ session_id: 'a' }]);
    store.stop();
  });

  it('archives once, and unarchiving an id that is not archived still tells the kernel', async () => {
    const { store, client } = await listed();
    store.actions.archiveSession('b');
    store.actions.archiveSession('b');
    store.actions.unarchiveSession('c');
    await settle();
    expect(store.getData().archivedIds).toEqual(['b']);
    expect(store.getData().sessions).toHaveLength(3);
    expect(client.paramsOf('session/update')).toEqual([
      { session_id: 'b', archived: true },
      { session_id: 'b', archived: true },
      { session_id: 'c', archived: false },
    ]);
    store.stop();
  });

  it('pins a listed session to the head, locally, and ignores one not listed', async () => {
    const { store, client } = await listed();
    const calls = client.calls.length;
    store.actions.pinSession('c');
    expect(store.getData().sessions.map((x) => x.session_id)).toEqual(['c', 'a', 'b']);
    const before = store.getData();
    store.actions.pinSession('zzz');
    expect(store.getData()).toBe(before);
    expect(client.calls.length).toBe(calls);
    store.stop();
  });

  it('newSession shows the home page', async () => {
    const { store } = await listed();
    store.actions.selectSession('a');
    store.actions.newSession();
    expect(store.getData().view).toBe('home');
    store.stop();
  });
});

describe('rpcCall', () => {
  it.each([
    ['a result', { 'skills/save': { saved: true } }, { ok: true, result: { saved: true } }],
    ['a kernel error', {}, { ok: false, error: 'Method not found' }],
  ])('answers %s without throwing', async (_name, answers, expected) => {
    const { store } = makeStore({ client: new FakeClient({ answers }) });
    expect(await store.actions.rpcCall('skills/save', { id: 'x' })).toEqual(expected);
  });
});

describe('appearance and theme', () => {
  it.each([
    ['out-of-range scale', JSON.stringify({ fontScale: 1.5, density: 'compact', motion: false }), { fontScale: 1, density: 'compact', motion: false }],
    ['an edge scale', JSON.stringify({ fontScale: 0.9 }), { fontScale: 0.9, density: 'cozy', motion: true }],
    ['text that is not JSON', '{oops', DEFAULT_APPEARANCE],
    ['JSON that is not an object', '[1]', DEFAULT_APPEARANCE],
    ['odd values', JSON.stringify({ fontScale: '1.1', density: 'Compact', motion: 0 }), DEFAULT_APPEARANCE],
  ])('reads %s', (_name, stored, expected) => {
    expect(loadAppearance(memoryStorage({ [APPEARANCE_KEY]: stored }))).toEqual(expected);
  });

  it('reads defaults when storage throws', () => {
    const broken = { getItem: () => { throw new Error('denied'); }, setItem: () => undefined, removeItem: () => undefined };
    expect(loadAppearance(broken)).toEqual(DEFAULT_APPEARANCE);
  });

  it('setAppearance lays the patch over the current preferences and stores them', () => {
    const storage = memoryStorage();
    const { store } = makeStore({ storage });
    store.actions.setAppearance({ density: 'compact' });
    expect(store.getData().appearance).toEqual({ ...DEFAULT_APPEARANCE, density: 'compact' });
    expect(JSON.parse(storage.data[APPEARANCE_KEY])).toEqual({ ...DEFAULT_APPEARANCE, density: 'compact' });
  });

  it('a storage that cannot be written keeps the preference for this page', () => {
    const storage = { ...memoryStorage(), setItem: () => { throw new Error('full'); } };
    const { store } = makeStore({ storage });
    store.actions.setAppearance({ motion: false });
    expect(store.getData().appearance.motion).toBe(false);
  });

  it('the theme starts light and toggles', () => {
    const { store } = makeStore();
    expect(store.getData().theme).toBe('light');
    store.actions.toggleTheme();
    expect(store.getData().theme).toBe('dark');
    store.actions.toggleTheme();
    expect(store.getData().theme).toBe('light');
  });

  it('overlay flags and the settings jump change through their setters', () => {
    const { store } = makeStore();
    store.actions.setPaletteOpen(true);
    store.actions.setPairOpen(true);
    store.actions.setApprovalCenterOpen(true);
    store.actions.setSettingsJump('usage');
    store.actions.setView('skills');
    expect(store.getData()).toMatchObject({
      paletteOpen: true,
      pairOpen: true,
      approvalCenterOpen: true,
      settingsJump: 'usage',
      view: 'skills',
    });
  });
});
