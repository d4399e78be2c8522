// Loaders of the kernel data that pages show on demand: groups, traces,
// configuration saves, memory, skills and the evolution timeline.
import type {
  EvolutionEvent,
  GroupInfo,
  MemoryItem,
  MemoryType,
  SkillDetail,
  SkillInfo,
  TraceEvent,
} from '@tidewright/shared/types';
import {
  HISTORY_LIMIT,
  LIST_LIMIT,
  ensureConfig,
  isObject,
  listOf,
  messageOf,
  writeConfig,
  type StoreCore,
} from './store-core';
import type { AppActions } from './store-types';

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

export function loaders(store: StoreCore): Loaders {
  // Request counters: an answer applies only while its request is the latest.
  let memoryRequest = 0;
  let skillDetailRequest = 0;
  let switchCounter = 0;
  const skillSwitches = new Map<string, number>();

  const loadMemory = async (type?: MemoryType, query?: string): Promise<void> => {
    const request = ++memoryRequest;
    try {
      if (query !== undefined && query.trim() !== '') {
        const params: Record<string, unknown> = { query, limit: LIST_LIMIT };
        if (type !== undefined) params.type = type;
        const answer = (await store.call('memory/search', params)) as { items?: unknown } | undefined;
        if (request !== memoryRequest) return;
        const items = listOf<MemoryItem>(answer?.items);
        store.set({ memory: items, memoryTotal: items.length });
      } else {
        const params: Record<string, unknown> = {};
        if (type !== undefined) params.type = type;
        params.limit = LIST_LIMIT;
        params.offset = 0;
        const answer = (await store.call('memory/list', params)) as
          | { items?: unknown; total?: unknown }
          | undefined;
        if (request !== memoryRequest) return;
        const items = listOf<MemoryItem>(answer?.items);
        const total = typeof answer?.total === 'number' ? answer.total : items.length;
        store.set({ memory: items, memoryTotal: total });
      }
    } catch {
      // The last list stays.
    }
  };

  return {
    loadGroups: async () => {
      try {
        const answer = (await store.call('groups/list')) as { groups?: unknown } | undefined;
        store.set({ groups: listOf<GroupInfo>(answer?.groups), groupsError: null });
      } catch (err) {
        store.set({ groups: [], groupsError: messageOf(err) || FALLBACK.groupsList });
      }
    },

    createGroup: async (name, sessionIds) => {
      try {
        const answer = (await store.call('groups/create', { name, session_ids: sessionIds })) as
          | { group?: unknown }
          | undefined;
        if (!isObject(answer?.group)) return null;
        const group = answer.group as GroupInfo;
        store.update((s) => ({ ...s, groups: [group, ...s.groups], groupsError: null }));
        return group;
      } catch (err) {
        store.set({ groupsError: messageOf(err) || FALLBACK.groupsCreate });
        return null;
      }
    },

    updateGroup: async (groupId, patch) => {
      const params: Record<string, unknown> = { id: groupId };
      if (patch.name !== undefined) params.name = patch.name;
      if (patch.session_ids !== undefined) params.session_ids = patch.session_ids;
      try {
        const answer = (await store.call('groups/update', params)) as { group?: unknown } | undefined;
        if (!isObject(answer?.group)) return null;
        const group = answer.group as GroupInfo;
        store.update((s) => ({
          ...s,
          groups: s.groups.map((g) => (g.id === groupId ? group : g)),
          groupsError: null,
        }));
        return group;
      } catch (err) {
        store.set({ groupsError: messageOf(err) || FALLBACK.groupsUpdate });
        return null;
      }
    },

    deleteGroup: async (groupId) => {
      try {
        await store.call('groups/delete', { id: groupId });
        store.update((s) => ({ ...s, groups: s.groups.filter((g) => g.id !== groupId), groupsError: null }));
        return true;
      } catch (err) {
        store.set({ groupsError: messageOf(err) || FALLBACK.groupsDelete });
        return false;
      }
    },

    roundtable: async (groupId, task) => {
      try {
        const answer = (await store.call('groups/roundtable', { group_id: groupId, task })) as
          | { turn_ids?: unknown }
          | undefined;
        store.set({ groupsError: null });
        return listOf<string>(answer?.turn_ids);
      } catch (err) {
        store.set({ groupsError: messageOf(err) || FALLBACK.groupsRoundtable });
        return null;
      }
    },

    loadTraces: async (sessionId) => {
      try {
        const answer = (await store.call('trace/list', { session_id: sessionId, limit: HISTORY_LIMIT })) as
          | { events?: unknown }
          | undefined;
        const events = listOf<TraceEvent>(answer?.events);
        store.update((s) => ({ ...s, tracesBySession: { ...s.tracesBySession, [sessionId]: events } }));
      } catch {
        store.update((s) =>
          s.tracesBySession[sessionId]
            ? s
            : { ...s, tracesBySession: { ...s.tracesBySession, [sessionId]: [] } },
        );
      }
    },

    saveConfig: async (patch) => {
      let toSend = patch;
      if (!store.getData().config && isObject(patch.permissions)) {
        // A permissions value built while no configuration was held lacks the
        // kernel's other members; lay it over the kernel's own first.
        const config = await ensureConfig(store);
        if (!config) return false;
        const base = isObject(config.permissions) ? config.permissions : {};
        toSend = { ...patch, permissions: { ...base, ...patch.permissions } };
      }
      return writeConfig(store, toSend);
    },

    loadMemory,

    addMemory: async (item) => {
      const params: Record<string, unknown> = { type: item.type, content: item.content };
      for (const key of ['summary', 'source', 'confidence'] as const) {
        if (item[key] !== undefined) params[key] = item[key];
      }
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
      const params = {
        type: old.type,
        content: patch.content !== undefined ? patch.content : old.content,
        summary: patch.summary !== undefined ? patch.summary : old.summary,
        source: patch.source !== undefined ? patch.source : old.source,
        confidence: patch.confidence !== undefined ? patch.confidence : old.confidence,
      };
      try {
        await store.call('memory/put', params);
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
      store.set({ skillsLoading: true, skillsError: null });
      try {
        const answer = (await store.call('skills/list')) as { skills?: unknown } | undefined;
        store.set({ skills: listOf<SkillInfo>(answer?.skills), skillsLoading: false });
      } catch (err) {
        store.set({ skills: [], skillsError: messageOf(err) || FALLBACK.skills, skillsLoading: false });
      }
    },

    setSkillEnabled: async (skillId, enabled) => {
      const switchId = ++switchCounter;
      skillSwitches.set(skillId, switchId);
      const before = store.getData().skills.find((x) => x.id === skillId);
      const hadEnabled = before !== undefined && 'enabled' in before;
      const previous = before?.enabled;
      const latest = () => skillSwitches.get(skillId) === switchId;
      store.update((s) => ({
        ...s,
        skills: s.skills.map((x) => (x.id === skillId ? { ...x, enabled } : x)),
      }));
      try {
        const answer = (await store.call('skills/set_enabled', { id: skillId, enabled })) as
          | { skill?: unknown }
          | undefined;
        if (latest()) skillSwitches.delete(skillId);
        if (!isObject(answer?.skill)) return;
        const fromKernel = answer.skill as SkillInfo;
        store.update((s) => ({
          ...s,
          // The listed entry's own fields win, its (optimistic) `enabled` included.
          skills: s.skills.map((x) => (x.id === skillId ? { ...fromKernel, ...x } : x)),
        }));
      } catch (err) {
        if (!latest()) return;
        skillSwitches.delete(skillId);
        store.update((s) => ({
          ...s,
          skillsError: messageOf(err) || FALLBACK.skillSwitch,
          skills: s.skills.map((x) => {
            if (x.id !== skillId) return x;
            const restored = { ...x };
            if (hadEnabled) restored.enabled = previous;
            else delete restored.enabled;
            return restored;
          }),
        }));
      }
    },

    openSkill: async (skillId) => {
      const request = ++skillDetailRequest;
      store.set({ skillDetailLoading: true, skillDetail: null, skillDetailError: null });
      try {
        const detail = (await store.call('skills/get', { id: skillId })) as SkillDetail;
        if (request !== skillDetailRequest) return;
        store.set({ skillDetail: isObject(detail) ? detail : null, skillDetailLoading: false });
      } catch (err) {
        if (request !== skillDetailRequest) return;
        const message = messageOf(err) || FALLBACK.skillDetail;
        store.set({ skillsError: message, skillDetailError: message, skillDetailLoading: false });
      }
    },

    closeSkill: () => {
      // A detail still on its way must not reopen the drawer.
      skillDetailRequest += 1;
      store.set({ skillDetail: null, skillDetailLoading: false, skillDetailError: null });
    },

    loadEvolution: async () => {
      store.set({ evolutionError: null });
      try {
        const answer = (await store.call('evolution/list', { limit: LIST_LIMIT })) as
          | { events?: unknown }
          | undefined;
        store.set({ evolution: listOf<EvolutionEvent>(answer?.events) });
      } catch (err) {
        store.set({ evolution: [], evolutionError: messageOf(err) || FALLBACK.evolution });
      }
    },
  };
}
