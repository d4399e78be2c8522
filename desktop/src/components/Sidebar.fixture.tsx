// A stand-in store for the sidebar, console, approval and pairing component
// tests: plain data that a test can change, and a spy for every action.
import { useState, type ReactElement, type ReactNode } from 'react';
import { act, render } from '@testing-library/react';
import { vi, type Mock } from 'vitest';
import { AppContext, EMPTY_STATS, type AppState } from '../state/store';

const SYNC_ACTIONS = [
  'setView',
  'selectSession',
  'newSession',
  'renameSession',
  'deleteSession',
  'archiveSession',
  'unarchiveSession',
  'pinSession',
  'exportSession',
  'clearSessionMessages',
  'branchSession',
  'toggleToolCard',
  'togglePlan',
  'togglePlanStep',
  'setSettingsJump',
  'setApprovalCenterOpen',
  'closeSkill',
  'setAppearance',
  'toggleTheme',
  'setPaletteOpen',
  'setPairOpen',
] as const;

const ASYNC_ACTIONS = [
  'send',
  'runTask',
  'interrupt',
  'interruptSession',
  'respondApproval',
  'loadGroups',
  'createGroup',
  'updateGroup',
  'deleteGroup',
  'roundtable',
  'rpcCall',
  'loadTraces',
  'saveConfig',
  'loadMemory',
  'addMemory',
  'updateMemory',
  'deleteMemory',
  'loadSkills',
  'setSkillEnabled',
  'openSkill',
  'loadEvolution',
  'applyToken',
  'refreshHealth',
] as const;

export type ActionName = (typeof SYNC_ACTIONS)[number] | (typeof ASYNC_ACTIONS)[number];

export function baseData(): Partial<AppState> {
  return {
    view: 'home',
    connection: 'open',
    baseUrl: 'http://127.0.0.1:47820',
    sessions: [],
    activeSessionId: null,
    archivedIds: [],
    items: [],
    running: false,
    itemsBySession: {},
    runningBySession: {},
    sessionMeta: {},
    stats: EMPTY_STATS,
    approvals: [],
    tracesBySession: {},
    health: null,
    config: null,
    approvalCenterOpen: false,
    paletteOpen: false,
    pairOpen: false,
    theme: 'light',
    appearance: { fontScale: 1, density: 'cozy', motion: true },
  };
}

export interface FakeApp {
  spies: Record<ActionName, Mock>;
  /** Changes the store's data as the real store would after an event. */
  set(patch: Partial<AppState>): void;
  render(ui: ReactElement): ReturnType<typeof render>;
}

export function fakeApp(initial: Partial<AppState> = {}): FakeApp {
  const spies = {} as Record<ActionName, Mock>;
  for (const n of SYNC_ACTIONS) spies[n] = vi.fn();
  for (const n of ASYNC_ACTIONS) spies[n] = vi.fn(async () => undefined);
  spies.rpcCall.mockResolvedValue({ ok: true, result: {} });
  spies.runTask.mockResolvedValue(true);

  let setter: ((p: Partial<AppState>) => void) | null = null;
  function Provider({ children }: { children: ReactNode }) {
    const [data, setData] = useState<Partial<AppState>>(() => ({ ...baseData(), ...initial }));
    setter = (p) => setData((d) => ({ ...d, ...p }));
    const value = { ...data, ...spies } as unknown as AppState;
    return <AppContext.Provider value={value}>{children}</AppContext.Provider>;
  }

  return {
    spies,
    set: (p) => act(() => setter!(p)),
    render: (ui) => render(<Provider>{ui}</Provider>),
  };
}

export function session(id: string, title = id) {
  return { session_id: id, title, created_at: '2026-01-01T00:00:00.000Z', message_count: 0 };
}
