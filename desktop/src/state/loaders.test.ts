import { describe, expect, it } from 'vitest';
import { RpcError } from '@tidewright/shared/http-rpc';
import { approvalPatch } from '../lib/kernel-config';
import { CONFIG, FakeClient, makeStore, type Answer } from './store-fixtures';

const fail = (message: string) => () => {
  throw new RpcError(message, -32601);
};

/** A promise the test settles by hand. */
function deferred<T = unknown>() {
  let resolve!: (value: T) => void;
  let reject!: (err: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function storeWith(answers: Record<string, Answer>) {
  const client = new FakeClient({ answers });
  return { ...makeStore({ client }), client };
}

const GROUP = { id: 'g1', name: 'G', session_ids: ['a'], created_at: '' };

describe('list loaders', () => {
  it.each([
    ['groups', 'loadGroups', 'groups/list', { groups: [GROUP] }, { groups: [GROUP], groupsError: null }],
    ['groups, member missing', 'loadGroups', 'groups/list', {}, { groups: [], groupsError: null }],
    ['groups, failure', 'loadGroups', 'groups/list', fail('no groups'), { groups: [], groupsError: 'no groups' }],
    ['groups, failure without message', 'loadGroups', 'groups/list', fail(''), { groups: [], groupsError: '内核未提供圆桌小组（groups/* 契约开发中）' }],
    ['skills', 'loadSkills', 'skills/list', { skills: [{ id: 's' }] }, { skills: [{ id: 's' }], skillsError: null, skillsLoading: false }],
    ['skills, member missing', 'loadSkills', 'skills/list', {}, { skills: [], skillsError: null }],
    ['skills, failure', 'loadSkills', 'skills/list', fail('nope'), { skills: [], skillsError: 'nope', skillsLoading: false }],
    ['skills, failure without message', 'loadSkills', 'skills/list', fail(''), { skills: [], skillsError: '内核未提供技能数据' }],
    ['evolution', 'loadEvolution', 'evolution/list', { events: [{ id: 'e' }] }, { evolution: [{ id: 'e' }], evolutionError: null }],
    ['evolution, member missing', 'loadEvolution', 'evolution/list', {}, { evolution: [], evolutionError: null }],
    ['evolution, failure without message', 'loadEvolution', 'evolution/list', fail(''), { evolution: [], evolutionError: '内核未提供进化事件' }],
  ] as const)('%s', async (_name, action, method, answer, expected) => {
    const { store, client } = storeWith({ [method]: answer });
    await (store.actions[action] as () => Promise<void>)();
    expect(store.getData()).toMatchObject(expected);
    expect(client.paramsOf(method)).toEqual([method === 'evolution/list' ? { limit: 100 } : {}]);
  });

  it('a failed list load replaces an earlier list with nothing', async () => {
    let ok = true;
    const { store } = storeWith({ 'skills/list': () => (ok ? { skills: [{ id: 's' }] } : fail('x')()) });
    await store.actions.loadSkills();
    ok = false;
    await store.actions.loadSkills();
    expect(store.getData().skills).toEqual([]);
  });

  it('skillsLoading is true while the list call is under way', async () => {
    const answer = deferred();
    const { store } = storeWith({ 'skills/list': () => answer.promise });
    const done = store.actions.loadSkills();
    expect(store.getData().skillsLoading).toBe(true);
    answer.resolve({ skills: [] });
    await done;
    expect(store.getData().skillsLoading).toBe(false);
  });
});

describe('overlapping loads keep the newest request\'s answer', () => {
  type Load = (store: ReturnType<typeof makeStore>['store']) => Promise<unknown>;
  it.each<[string, string, Load, (answer: string) => unknown, (s: ReturnType<typeof makeStore>['store']) => unknown]>([
    ['traces', 'trace/list', (st) => st.actions.loadTraces('a'), (v) => ({ events: [{ kind: v }] }), (st) => st.getData().tracesBySession.a],
    ['skills', 'skills/list', (st) => st.actions.loadSkills(), (v) => ({ skills: [{ id: v }] }), (st) => st.getData().skills],
    ['groups', 'groups/list', (st) => st.actions.loadGroups(), (v) => ({ groups: [{ id: v }] }), (st) => st.getData().groups],
    ['evolution', 'evolution/list', (st) => st.actions.loadEvolution(), (v) => ({ events: [{ id: v }] }), (st) => st.getData().evolution],
  ])('%s: an older, slower answer (or failure) does not overwrite the newer one', async (_name, method, load, answer, read) => {
    for (const older of ['answer', 'failure'] as const) {
      const slow = deferred();
      let calls = 0;
      const { store } = storeWith({ [method]: () => (++calls === 1 ? slow.promise : answer('new')) });
      const first = load(store);
      await load(store);
      const newest = read(store);
      if (older === 'answer') slow.resolve(answer('old'));
      else slow.reject(new RpcError('late failure', -32603));
      await first;
      expect(read(store)).toEqual(newest);
      expect(JSON.stringify(newest)).toContain('new');
      expect(store.getData()).toMatchObject({ skillsError: null, groupsError: null, evolutionError: null });
    }
  });

  it('skillsLoading stays true until the newest skill list is in', async () => {
    const first = deferred();
    const second = deferred();
    const answers = [first, second];
    const { store } = storeWith({ 'skills/list': () => answers.shift()!.promise });
    const a = store.actions.loadSkills();
    const b = store.actions.loadSkills();
    first.resolve({ skills: [{ id: 'old' }] });
    await a;
    expect(store.getData()).toMatchObject({ skillsLoading: true, skills: [] });
    second.resolve({ skills: [{ id: 'new' }] });
    await b;
    expect(store.getData()).toMatchObject({ skillsLoading: false, skills: [{ id: 'new' }] });
  });
});

describe('groups', () => {
  it.each([
    ['createGroup', () => ['x', ['a']], 'groups/create', { name: 'x', session_ids: ['a'] }, '内核未提供 groups/create（契约开发中）'],
    ['updateGroup', () => ['g1', { name: 'y' }], 'groups/update', { id: 'g1', name: 'y' }, '内核未提供 groups/update（契约开发中）'],
    ['roundtable', () => ['g1', 'go'], 'groups/roundtable', { group_id: 'g1', task: 'go' }, '内核未提供 groups/roundtable（契约开发中）'],
    ['deleteGroup', () => ['g1'], 'groups/delete', { id: 'g1' }, '内核未提供 groups/delete（契约开发中）'],
  ] as const)('%s sends its params and reports a failure without message with its fallback', async (action, args, method, params, fallback) => {
    const { store, client } = storeWith({ [method]: fail('') });
    const result = await (store.actions[action] as (...a: unknown[]) => Promise<unknown>)(...args());
    expect(result).toBe(action === 'deleteGroup' ? false : null);
    expect(client.paramsOf(method)).toEqual([params]);
    expect(store.getData().groupsError).toBe(fallback);
  });

  it.each(['createGroup', 'updateGroup', 'deleteGroup', 'roundtable'] as const)(
    '%s reports the failure\'s own message when it has one',
    async (action) => {
      const { store } = storeWith({});
      await (store.actions[action] as (...a: unknown[]) => Promise<unknown>)('g1', action === 'updateGroup' ? {} : 'x');
      expect(store.getData().groupsError).toBe('Method not found');
    },
  );

  it('create, update and delete keep the list; answers without a group change nothing', async () => {
    const { store } = storeWith({
      'groups/list': { groups: [GROUP] },
      'groups/create': (p: Record<string, unknown>) => (p.name === 'none' ? {} : { group: { ...GROUP, id: 'g2', name: p.name } }),
      'groups/update': (p: Record<string, unknown>) => ({ group: { ...GROUP, name: p.name } }),
      'groups/delete': {},
      'groups/roundtable': {},
    });
    await store.actions.loadGroups();
    expect(await store.actions.createGroup('none', [])).toBeNull();
    expect(await store.actions.createGroup('New', ['a'])).toMatchObject({ id: 'g2' });
    expect(await store.actions.updateGroup('g1', { name: 'Renamed' })).toMatchObject({ name: 'Renamed' });
    expect(store.getData().groups.map((g) => `${g.id}:${g.name}`)).toEqual(['g2:New', 'g1:Renamed']);
    expect(await store.actions.deleteGroup('g2')).toBe(true);
    expect(store.getData().groups.map((g) => g.id)).toEqual(['g1']);
    expect(await store.actions.roundtable('g1', 'task')).toEqual([]);
    expect(store.getData().groupsError).toBeNull();
  });
});

describe('traces', () => {
  it.each([
    ['an answer without events', {}, []],
    ['an answer with events', { events: [{ kind: 'error' }] }, [{ kind: 'error', ts: '', data: {} }]],
  ])('%s sets the session entry', async (_name, answer, expected) => {
    const { store } = storeWith({ 'trace/list': answer });
    await store.actions.loadTraces('s');
    expect(store.getData().tracesBySession).toEqual({ s: expected });
  });

  it('a failure gives an unseen session an empty entry and keeps an earlier success', async () => {
    let ok = false;
    const { store, client } = storeWith({ 'trace/list': () => (ok ? { events: [{ kind: 'turn_end' }] } : fail('x')()) });
    await store.actions.loadTraces('s');
    expect(store.getData().tracesBySession.s).toEqual([]);
    ok = true;
    await store.actions.loadTraces('s');
    ok = false;
    await store.actions.loadTraces('s');
    expect(store.getData().tracesBySession.s).toEqual([{ kind: 'turn_end', ts: '', data: {} }]);
    expect(client.paramsOf('trace/list')[0]).toEqual({ session_id: 's', limit: 200 });
  });
});

describe('saveConfig', () => {
  it('resolves true and takes the answered configuration', async () => {
    const { store, client } = storeWith({ 'config/set': { config: { ...CONFIG, mode: 'daily' } } });
    expect(await store.actions.saveConfig({ mode: 'daily' })).toBe(true);
    expect(store.getData().config).toMatchObject({ mode: 'daily' });
    expect(client.paramsOf('config/set')).toEqual([{ patch: { mode: 'daily' } }]);
  });

  it('an answer without a configuration keeps the held one', async () => {
    const { store } = storeWith({ 'config/set': {}, 'config/get': { config: CONFIG } });
    await store.actions.saveConfig({ permissions: { approval_mode: 'auto' } });
    expect(store.getData().config).toEqual(CONFIG);
  });

  it('resolves false on failure and keeps the configuration', async () => {
    const { store } = storeWith({ 'config/set': fail('refused') });
    expect(await store.actions.saveConfig({ mode: 'x' })).toBe(false);
    expect(store.getData().config).toBeNull();
  });

  it.each([
    ['a refusal carries its message', fail('budget must be positive'), { ok: false, error: 'budget must be positive' }],
    ['a refusal without a message', fail(''), { ok: false, error: '' }],
    ['a success', { config: CONFIG }, { ok: true }],
  ] as const)('saveConfigResult: %s', async (_name, answer, want) => {
    const { store } = storeWith({ 'config/set': answer as Answer });
    expect(await store.actions.saveConfigResult({ budget: { max_turns: -1 } })).toEqual(want);
  });

  it('an approval patch built from no configuration is laid over the kernel configuration first', async () => {
    const { store, client } = storeWith({ 'config/set': (p: Record<string, unknown>) => ({ config: p.patch }) });
    expect(await store.actions.saveConfig(approvalPatch(null, 'auto'))).toBe(true);
    expect(client.methods()).toEqual(['config/get', 'config/set']);
    expect(client.paramsOf('config/set')[0]).toEqual({
      patch: { permissions: { ...CONFIG.permissions, approval_mode: 'auto' } },
    });
  });

  it('writes nothing when that configuration cannot be read', async () => {
    const { store, client } = storeWith({ 'config/get': fail('down'), 'config/set': {} });
    expect(await store.actions.saveConfig(approvalPatch(null, 'deny'))).toBe(false);
    expect(client.methods()).toEqual(['config/get']);
  });
});

describe('memory', () => {
  const ITEMS = [
    { id: 1, type: 'semantic', content: 'c1', summary: 's1', source: 'u', confidence: 0.5 },
    { id: 2, type: 'episodic', content: 'c2', summary: 's2', source: 'u', confidence: 1 },
  ];

  it.each([
    ['no query lists', [undefined, undefined], 'memory/list', { limit: 100, offset: 0 }, { memoryTotal: 40 }],
    ['a blank query lists', [undefined, '   '], 'memory/list', { limit: 100, offset: 0 }, { memoryTotal: 40 }],
    ['a type is sent when given', ['semantic', undefined], 'memory/list', { type: 'semantic', limit: 100, offset: 0 }, { memoryTotal: 40 }],
    ['a query searches and counts the items', [undefined, ' cats '], 'memory/search', { query: ' cats ', limit: 100 }, { memoryTotal: 2 }],
  ] as const)('%s', async (_name, args, method, params, expected) => {
    const { store, client } = storeWith({ 'memory/list': { items: ITEMS, total: 40 }, 'memory/search': { items: ITEMS } });
    await store.actions.loadMemory(...(args as [undefined, undefined]));
    expect(client.paramsOf(method)).toEqual([params]);
    expect(store.getData()).toMatchObject({ memory: ITEMS, ...expected });
  });

  it('a list answer without items or total gives an empty list', async () => {
    const { store } = storeWith({ 'memory/list': {} });
    await store.actions.loadMemory();
    expect(store.getData()).toMatchObject({ memory: [], memoryTotal: 0 });
  });

  it('a failure keeps the list; only the latest request is applied', async () => {
    const first = deferred();
    const second = deferred();
    const answers = [first, second];
    const { store } = storeWith({ 'memory/search': () => answers.shift()!.promise });
    const a = store.actions.loadMemory(undefined, 'old');
    const b = store.actions.loadMemory(undefined, 'new');
    second.resolve({ items: [ITEMS[1]] });
    await b;
    first.resolve({ items: [ITEMS[0]] });
    await a;
    expect(store.getData().memory).toEqual([ITEMS[1]]);
    const { store: failing } = storeWith({ 'memory/list': fail('x') });
    await failing.actions.loadMemory();
    expect(failing.getData()).toMatchObject({ memory: [], memoryTotal: 0 });
  });

  it('updateMemory replaces the item: put with the merged fields, forget the old one, list again', async () => {
    const { store, client } = storeWith({ 'memory/list': { items: ITEMS, total: 2 }, 'memory/put': {}, 'memory/forget': {} });
    await store.actions.loadMemory();
    await store.actions.updateMemory(1, { content: 'new' });
    expect(client.methods()).toEqual(['memory/list', 'memory/put', 'memory/forget', 'memory/list']);
    expect(client.paramsOf('memory/put')[0]).toEqual({ type: 'semantic', content: 'new', summary: 's1', source: 'u', confidence: 0.5 });
    expect(client.paramsOf('memory/forget')[0]).toEqual({ id: 1 });
    await store.actions.updateMemory(99, { content: 'x' });
    expect(client.calls).toHaveLength(4);
  });

  it('updateMemory of an item the kernel gave without summary, source or confidence sends none of them', async () => {
    const { store, client } = storeWith({
      'memory/list': { items: [{ id: 7, type: 'episodic', content: 'old', summary: null }], total: 1 },
      'memory/put': {},
      'memory/forget': {},
    });
    await store.actions.loadMemory();
    await store.actions.updateMemory(7, { content: 'new' });
    expect(client.paramsOf('memory/put')[0]).toEqual({ type: 'episodic', content: 'new' });
  });

  it('a failed put forgets nothing; add and delete reload after success only', async () => {
    const { store, client } = storeWith({ 'memory/list': { items: ITEMS, total: 2 }, 'memory/put': fail('x'), 'memory/forget': {} });
    await store.actions.loadMemory();
    await store.actions.updateMemory(1, { summary: 'y' });
    await store.actions.addMemory({ type: 'working', content: 'c' });
    await store.actions.deleteMemory(2);
    expect(client.methods()).toEqual(['memory/list', 'memory/put', 'memory/put', 'memory/forget', 'memory/list']);
    expect(client.paramsOf('memory/put')[1]).toEqual({ type: 'working', content: 'c' });
  });
});

describe('skill switch and detail', () => {
  const LISTED = { id: 'k', name: 'K', description: 'listed', source: 'user', enabled: true };

  async function listedSkills(answers: Record<string, Answer>) {
    const h = storeWith({ 'skills/list': { skills: [LISTED, { ...LISTED, id: 'other' }] }, ...answers });
    await h.store.actions.loadSkills();
    return h;
  }

  it('switches at once and overlays the answer under the listed fields', async () => {
    const { store, client } = await listedSkills({
      'skills/set_enabled': { skill: { ...LISTED, description: 'kernel', uses: 4, enabled: true } },
    });
    const done = store.actions.setSkillEnabled('k', false);
    expect(store.getData().skills[0].enabled).toBe(false);
    await done;
    expect(store.getData().skills[0]).toEqual({ ...LISTED, enabled: false, uses: 4 });
    expect(client.paramsOf('skills/set_enabled')).toEqual([{ id: 'k', enabled: false }]);
  });

  it('a failed switch restores the skill and reports, with the fallback text when there is no message', async () => {
    const { store } = await listedSkills({ 'skills/set_enabled': fail('') });
    await store.actions.setSkillEnabled('k', false);
    expect(store.getData().skills[0]).toEqual(LISTED);
    expect(store.getData().skillsError).toBe('技能开关失败');
  });

  it('a failed switch is not rolled back over a later switch of the same skill, and its failure is still reported', async () => {
    const first = deferred();
    const { store } = await listedSkills({ 'skills/set_enabled': (p: Record<string, unknown>) => (p.enabled === false ? first.promise : {}) });
    const a = store.actions.setSkillEnabled('k', false);
    await store.actions.setSkillEnabled('k', true);
    expect(store.getData().skillsError).toBeNull();
    first.reject(new RpcError('late failure', -32000));
    await a;
    expect(store.getData().skills[0].enabled).toBe(true);
    expect(store.getData().skillsError).toBe('late failure');
  });

  it('a failure restores the state from before the request, even when it was unset', async () => {
    const h = storeWith({ 'skills/list': { skills: [{ id: 'k', name: 'K' }] }, 'skills/set_enabled': fail('x') });
    await h.store.actions.loadSkills();
    await h.store.actions.setSkillEnabled('k', false);
    expect(h.store.getData().skills[0]).toEqual({ id: 'k', name: 'K', description: '', source: '' });
  });

  it('openSkill clears the detail at once and shows only the latest request', async () => {
    const slow = deferred();
    const { store } = storeWith({ 'skills/get': (p: Record<string, unknown>) => (p.id === 'a' ? slow.promise : { id: 'b', body: '' }) });
    const a = store.actions.openSkill('a');
    expect(store.getData()).toMatchObject({ skillDetail: null, skillDetailLoading: true });
    await store.actions.openSkill('b');
    expect(store.getData()).toMatchObject({ skillDetail: { id: 'b' }, skillDetailLoading: false });
    slow.resolve({ id: 'a', body: '' });
    await a;
    expect(store.getData().skillDetail).toMatchObject({ id: 'b' });
  });

  it('a stale request neither ends the loading of the latest nor reports its failure', async () => {
    const slow = deferred();
    const latest = deferred();
    const { store } = storeWith({ 'skills/get': (p: Record<string, unknown>) => (p.id === 'a' ? slow.promise : latest.promise) });
    const a = store.actions.openSkill('a');
    const b = store.actions.openSkill('b');
    slow.reject(new RpcError('old', -32000));
    await a;
    expect(store.getData()).toMatchObject({ skillDetailLoading: true, skillsError: null });
    latest.reject(new RpcError('', -32000));
    await b;
    expect(store.getData()).toMatchObject({ skillDetail: null, skillDetailLoading: false, skillsError: '技能详情不可用' });
  });

  it('the detail keeps its own failure apart from a switch that failed before or after it', async () => {
    const { store } = await listedSkills({ 'skills/set_enabled': fail('switch broke'), 'skills/get': fail('no such skill') });
    await store.actions.setSkillEnabled('k', false);
    const opening = store.actions.openSkill('k');
    expect(store.getData()).toMatchObject({ skillDetailError: null, skillsError: 'switch broke' });
    await opening;
    expect(store.getData()).toMatchObject({ skillDetailError: 'no such skill', skillsError: 'no such skill' });
    await store.actions.setSkillEnabled('k', true);
    expect(store.getData()).toMatchObject({ skillDetailError: 'no such skill', skillsError: 'switch broke' });
    store.actions.closeSkill();
    expect(store.getData().skillDetailError).toBeNull();
  });

  it('closeSkill empties the drawer and a detail still on its way does not reopen it', async () => {
    const slow = deferred();
    const { store } = storeWith({ 'skills/get': () => slow.promise });
    const a = store.actions.openSkill('a');
    store.actions.closeSkill();
    slow.resolve({ id: 'a' });
    await a;
    expect(store.getData().skillDetail).toBeNull();
  });
});
