// Loaders of the kernel data that pages show on demand: groups, traces,
// configuration saves, memory, skills and the evolution timeline. Where loads
// of one kind overlap, only the newest request's answer is kept.
import type { MemoryItem, MemoryType, RpcMethods } from '@tidewright/shared/types';
import { withEntry, entry } from './keyed';
import {
  HISTORY_LIMIT,
  LIST_LIMIT,
  ensureConfig,
  isObject,
  messageOf,
  newestOnly,
  writeConfig,
  type StoreCore,
} from './store-core';
import type { AppActions, ConfigSaveResult } from './store-types';

type MemoryPatch = Parameters<AppActions['updateMemory']>[1];

const FALLBACK = {
  groupsList: '内核未提供圆桌小组（groups/* 契约开发中）',
  groupsCreate: '内核未提供 groups/create（契约开发中）',
  groupsUpdate: '内核未提供 groups/update（契约开发中）',
  groupsDelete: '内核未提供 groups/delete（契约开发中）',
  groupsRoundtable: '内核未提供 groups/roundtable（契约开发中）',
  skills: '内核未提供技能数据',
  skillSwitch: '技能开关失败',
  skillDetail: '技能详情不可用',
  evolution: '内核未提供进化事件',
};

type Loaders = Pick<
  AppActions,
  | 'loadGroups'
  | 'createGroup'
  | 'updateGroup'
  | 'deleteGroup'
  | 'roundtable'
  | 'loadTraces'
  | 'saveConfig'
  | 'saveConfigResult'
  | 'loadMemory'
  | 'addMemory'
  | 'updateMemory'
  | 'deleteMemory'
  | 'loadSkills'
  | 'setSkillEnabled'
  | 'openSkill'
  | 'closeSkill'
  | 'loadEvolution'
>;

/** The item that replaces `old`: the patch's fields over its own; a field neither has stays unsent. */
function replacement(old: MemoryItem, patch: MemoryPatch): RpcMethods['memory/put']['params'] {
  const params: RpcMethods['memory/put']['params'] = { type: old.type, content: patch.content ?? old.content };
  const summary = patch.summary ?? old.summary;
  const source = patch.source ?? old.source;
  const confidence = patch.confidence ?? old.confidence;
  if (summary !== undefined) params.summary = summary;
  if (source !== undefined) params.source = source;
  if (confidence !== undefined) params.confidence = confidence;
  return params;
}

export function loaders(store: StoreCore): Loaders {
  const memoryLoads = newestOnly();
  const skillLoads = newestOnly();
  const skillDetails = newestOnly();
  const skillSwitches = newestOnly();
  const groupLoads = newestOnly();
  const traceLoads = newestOnly();
  const evolutionLoads = newestOnly();

  const loadMemory = async (type?: MemoryType, query?: string): Promise<void> => {
    const isNewest = memoryLoads.begin();
    const typed = type !== undefined ? { type } : {};
    try {
      if (query !== undefined && query.trim() !== '') {
        const answer = await store.call('memory/search', { query, ...typed, limit: LIST_LIMIT });
        if (!isNewest()) return;
        store.set({ memory: answer.items, memoryTotal: answer.items.length });
      } else {
        const answer = await store.call('memory/list', { ...typed, limit: LIST_LIMIT, offset: 0 });
        if (!isNewest()) return;
        store.set({ memory: answer.items, memoryTotal: answer.total ?? answer.items.length });
      }
    } catch {
      // The last list stays.
    }
  };

  const saveConfigResult = async (patch: Record<string, unknown>): Promise<ConfigSaveResult> => {
    let toSend = patch;
    if (!store.getData().config && isObject(patch.permissions)) {
      // A permissions value built while no configuration was held lacks the
      // kernel's other members; lay it over the kernel's own first.
      const config = await ensureConfig(store);
      if (!config) return { ok: false, error: '' };
      const base = config.permissions ?? {};
      toSend = { ...patch, permissions: { ...base, ...patch.permissions } };
    }
    return writeConfig(store, toSend);
  };

  return {
    loadGroups: async () => {
      const isNewest = groupLoads.begin();
      try {
        const answer = await store.call('groups/list');
        if (isNewest()) store.set({ groups: answer.groups, groupsError: null });
      } catch (err) {
        if (isNewest()) store.set({ groups: [], groupsError: messageOf(err) || FALLBACK.groupsList });
      }
    },

    createGroup: async (name, sessionIds) => {
      let answer;
      try {
        answer = await store.call('groups/create', { name, session_ids: sessionIds });
      } catch (err) {
        store.set({ groupsError: messageOf(err) || FALLBACK.groupsCreate });
        return null;
      }
      const group = answer.group;
      if (!group) return null;
      store.update((s) => ({ ...s, groups: [group, ...s.groups], groupsError: null }));
      return group;
    },

    updateGroup: async (groupId, patch) => {
      const params: RpcMethods['groups/update']['params'] = { id: groupId };
      if (patch.name !== undefined) params.name = patch.name;
      if (patch.session_ids !== undefined) params.session_ids = patch.session_ids;
      let answer;
      try {
        answer = await store.call('groups/update', params);
      } catch (err) {
        store.set({ groupsError: messageOf(err) || FALLBACK.groupsUpdate });
        return null;
      }
      const group = answer.group;
      if (!group) return null;
      store.update((s) => ({
        ...s,
        groups: s.groups.map((g) => (g.id === groupId ? group : g)),
        groupsError: null,
      }));
      return group;
    },

    deleteGroup: async (groupId) => {
      try {
        await store.call('groups/delete', { id: groupId });
      } catch (err) {
        store.set({ groupsError: messageOf(err) || FALLBACK.groupsDelete });
        return false;
      }
      store.update((s) => ({ ...s, groups: s.groups.filter((g) => g.id !== groupId), groupsError: null }));
      return true;
    },

    roundtable: async (groupId, task) => {
      let answer;
      try {
        answer = await store.call('groups/roundtable', { group_id: groupId, task });
      } catch (err) {
        store.set({ groupsError: messageOf(err) || FALLBACK.groupsRoundtable });
        return null;
      }
      store.set({ groupsError: null });
      return answer.turn_ids;
    },

    loadTraces: async (sessionId) => {
      const isNewest = traceLoads.begin(sessionId);
      try {
        const answer = await store.call('trace/list', { session_id: sessionId, limit: HISTORY_LIMIT });
        if (!isNewest()) return;
        store.update((s) => ({ ...s, tracesBySession: withEntry(s.tracesBySession, sessionId, answer.events) }));
      } catch {
        if (!isNewest()) return;
        store.update((s) =>
          entry(s.tracesBySession, sessionId)
            ? s
            : { ...s, tracesBySession: withEntry(s.tracesBySession, sessionId, []) },
        );
      }
    },

    saveConfig: async (patch) => (await saveConfigResult(patch)).ok,

    saveConfigResult,

    loadMemory,

    addMemory: async (item) => {
      const params: RpcMethods['memory/put']['params'] = { type: item.type, content: item.content };
      if (item.summary !== undefined) params.summary = item.summary;
      if (item.source !== undefined) params.source = item.source;
      if (item.confidence !== undefined) params.confidence = item.confidence;
      try {
        await store.call('memory/put', params);
      } catch {
        return;
      }
      await loadMemory(item.type);
    },

    updateMemory: async (id, patch) => {
      const old = store.getData().memory.find((m) => m.id === id);
      if (!old) return;
      try {
        await store.call('memory/put', replacement(old, patch));
        await store.call('memory/forget', { id });
      } catch {
        return;
      }
      await loadMemory();
    },

    deleteMemory: async (id) => {
      try {
        await store.call('memory/forget', { id });
      } catch {
        return;
      }
      await loadMemory();
    },

    loadSkills: async () => {
      const isNewest = skillLoads.begin();
      // Loading until the newest load's answer is in.
      store.set({ skillsLoading: true, skillsError: null });
      try {
        const answer = await store.call('skills/list');
        if (isNewest()) store.set({ skills: answer.skills, skillsLoading: false });
      } catch (err) {
        if (isNewest()) {
          store.set({ skills: [], skillsError: messageOf(err) || FALLBACK.skills, skillsLoading: false });
        }
      }
    },

    setSkillEnabled: async (skillId, enabled) => {
      const isLatest = skillSwitches.begin(skillId);
      const before = store.getData().skills.find((x) => x.id === skillId);
      const hadEnabled = before !== undefined && 'enabled' in before;
      const previous = before?.enabled;
      store.update((s) => ({
        ...s,
        skills: s.skills.map((x) => (x.id === skillId ? { ...x, enabled } : x)),
      }));
      let answer;
      try {
        answer = await store.call('skills/set_enabled', { id: skillId, enabled });
      } catch (err) {
        const error = messageOf(err) || FALLBACK.skillSwitch;
        // A newer switch of the skill owns its state now; the failure is still reported.
        if (!isLatest()) {
          store.set({ skillsError: error });
          return;
        }
        store.update((s) => ({
          ...s,
          skillsError: error,
          skills: s.skills.map((x) => {
            if (x.id !== skillId) return x;
            const restored = { ...x };
            if (hadEnabled) restored.enabled = previous;
            else delete restored.enabled;
            return restored;
          }),
        }));
        return;
      }
      const fromKernel = answer.skill;
      if (!fromKernel) return;
      store.update((s) => ({
        ...s,
        // The listed entry's own fields win, its (optimistic) `enabled` included.
        skills: s.skills.map((x) => (x.id === skillId ? { ...fromKernel, ...x } : x)),
      }));
    },

    openSkill: async (skillId) => {
      const isNewest = skillDetails.begin();
      store.set({ skillDetailLoading: true, skillDetail: null, skillDetailError: null });
      try {
        const detail = await store.call('skills/get', { id: skillId });
        if (isNewest()) store.set({ skillDetail: detail, skillDetailLoading: false });
      } catch (err) {
        if (isNewest()) {
          const message = messageOf(err) || FALLBACK.skillDetail;
          store.set({ skillsError: message, skillDetailError: message, skillDetailLoading: false });
        }
      }
    },

    closeSkill: () => {
      // A detail still on its way must not reopen the drawer.
      skillDetails.drop();
      store.set({ skillDetail: null, skillDetailLoading: false, skillDetailError: null });
    },

    loadEvolution: async () => {
      const isNewest = evolutionLoads.begin();
      store.set({ evolutionError: null });
      try {
        const answer = await store.call('evolution/list', { limit: LIST_LIMIT });
        if (isNewest()) store.set({ evolution: answer.events });
      } catch (err) {
        if (isNewest()) store.set({ evolution: [], evolutionError: messageOf(err) || FALLBACK.evolution });
      }
    },
  };
}
