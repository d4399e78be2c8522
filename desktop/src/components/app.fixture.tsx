// A stand-in store for component tests: plain data that a test can change, a
// spy for every action, and the few actions whose effect a page sees at once
// (the view, the settings jump, the theme, the overlays, a saved
// configuration) applied to the data the way the real store applies them.
import { useState, type ReactElement, type ReactNode } from 'react';
import { act, render } from '@testing-library/react';
import { vi, type Mock } from 'vitest';
import type { KernelConfig } from '@tidewright/shared/types';
import { AppContext, AppProvider, DEFAULT_APPEARANCE, EMPTY_STATS, LatestAppContext, type AppState } from '../state/store';
import type { AppActions } from '../state/store-types';
import { FakeClient, makeStore, type Answer } from '../state/store-fixtures';

type ActionName = keyof AppActions;

/** Every store action, and whether its spy answers a promise. */
const ACTIONS = {
  setView: 'sync',
  selectSession: 'sync',
  newSession: 'sync',
  renameSession: 'sync',
  deleteSession: 'sync',
  archiveSession: 'sync',
  unarchiveSession: 'sync',
  pinSession: 'sync',
  exportSession: 'sync',
  clearSessionMessages: 'sync',
  branchSession: 'sync',
  toggleToolCard: 'sync',
  togglePlan: 'sync',
  togglePlanStep: 'sync',
  setSettingsJump: 'sync',
  setApprovalCenterOpen: 'sync',
  closeSkill: 'sync',
  setAppearance: 'sync',
  toggleTheme: 'sync',
  setPaletteOpen: 'sync',
  setPairOpen: 'sync',
  send: 'async',
  runTask: 'async',
  interrupt: 'async',
  interruptSession: 'async',
  respondApproval: 'async',
  loadGroups: 'async',
  createGroup: 'async',
  updateGroup: 'async',
  deleteGroup: 'async',
  roundtable: 'async',
  rpcCall: 'async',
  loadTraces: 'async',
  configSettled: 'async',
  saveConfig: 'async',
  saveConfigResult: 'async',
  loadMemory: 'async',
  addMemory: 'async',
  updateMemory: 'async',
  deleteMemory: 'async',
  loadSkills: 'async',
  setSkillEnabled: 'async',
  openSkill: 'async',
  loadEvolution: 'async',
  applyToken: 'async',
  refreshHealth: 'async',
} satisfies Record<ActionName, 'sync' | 'async'>;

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
    groups: [],
    groupsError: null,
    skills: [],
    skillsError: null,
    skillsLoading: false,
    skillDetail: null,
    skillDetailLoading: false,
    skillDetailError: null,
    evolution: [],
    evolutionError: null,
    health: null,
    config: null,
    configPending: false,
    settingsJump: null,
    approvalCenterOpen: false,
    paletteOpen: false,
    pairOpen: false,
    theme: 'light',
    appearance: { ...DEFAULT_APPEARANCE },
  };
}

export interface FakeApp {
  spies: Record<ActionName, Mock>;
  /** The store as the components last saw it. */
  readonly state: AppState;
  /** Changes the store's data as the real store would after an event. */
  set(patch: Partial<AppState>): void;
  render(ui: ReactElement): ReturnType<typeof render>;
  /** The provider alone, for `renderHook`. */
  wrapper(props: { children: ReactNode }): ReactElement;
}

export function fakeApp(initial: Partial<AppState> = {}): FakeApp {
  const spies = {} as Record<ActionName, Mock>;
  for (const [name, kind] of Object.entries(ACTIONS) as [ActionName, 'sync' | 'async'][]) {
    spies[name] = kind === 'sync' ? vi.fn() : vi.fn(async () => undefined);
  }
  spies.rpcCall.mockResolvedValue({ ok: true, result: {} });
  spies.interruptSession.mockResolvedValue({ ok: true, result: {} });
  spies.runTask.mockResolvedValue(true);
  spies.saveConfig.mockResolvedValue(true);
  // Follows `saveConfig`'s spy unless a test gives it a result (with a message) of its own.
  spies.saveConfigResult.mockImplementation(async (p: Record<string, unknown>) =>
    (await spies.saveConfig(p)) === false ? { ok: false, error: '' } : { ok: true },
  );

  let setter: ((p: Partial<AppState>) => void) | null = null;
  let current = {} as AppState;
  // Changes made inside an action's act() render only when it ends; the store
  // as it is now includes them at once, as the real store's reader does.
  let unrendered: Partial<AppState> = {};
  const latest = () => ({ ...current, ...unrendered }) as AppState;

  function Provider({ children }: { children: ReactNode }) {
    const [data, setData] = useState<Partial<AppState>>(() => ({ ...baseData(), ...initial }));
    const patch = (p: Partial<AppState>) => setData((d) => ({ ...d, ...p }));
    setter = patch;
    const value = {
      ...data,
      ...spies,
      setView: (view: AppState['view']) => {
        spies.setView(view);
        patch({ view });
      },
      newSession: () => {
        spies.newSession();
        patch({ view: 'home' });
      },
      toggleTheme: () => {
        spies.toggleTheme();
        setData((d) => ({ ...d, theme: d.theme === 'dark' ? 'light' : 'dark' }));
      },
      setPaletteOpen: (open: boolean) => {
        spies.setPaletteOpen(open);
        patch({ paletteOpen: open });
      },
      setApprovalCenterOpen: (open: boolean) => {
        spies.setApprovalCenterOpen(open);
        patch({ approvalCenterOpen: open });
      },
      setPairOpen: (open: boolean) => {
        spies.setPairOpen(open);
        patch({ pairOpen: open });
      },
      // The kernel replaces each top-level key of the patch and keeps the others.
      saveConfig: async (p: Record<string, unknown>) => {
        const ok = await spies.saveConfig(p);
        if (ok !== false) setData((d) => ({ ...d, config: { ...(d.config ?? {}), ...p } as KernelConfig }));
        return ok;
      },
      saveConfigResult: async (p: Record<string, unknown>) => {
        const result = await spies.saveConfigResult(p);
        if (result?.ok !== false) setData((d) => ({ ...d, config: { ...(d.config ?? {}), ...p } as KernelConfig }));
        return result;
      },
      setSettingsJump: (tab: string | null) => {
        spies.setSettingsJump(tab);
        patch({ settingsJump: tab });
      },
    } as unknown as AppState;
    current = value;
    unrendered = {};
    return (
      <LatestAppContext.Provider value={latest}>
        <AppContext.Provider value={value}>{children}</AppContext.Provider>
      </LatestAppContext.Provider>
    );
  }

  return {
    spies,
    get state() {
      return current;
    },
    set: (p) => {
      unrendered = { ...unrendered, ...p };
      act(() => setter!(p));
    },
    render: (ui) => render(<Provider>{ui}</Provider>),
    wrapper: Provider,
  };
}

export function session(id: string, title = id) {
  return { session_id: id, title, created_at: '2026-01-01T00:00:00.000Z', message_count: 0 };
}

/** Lets pending gateway answers and the renders they cause run. */
export const settleCalls = () => act(async () => new Promise((resolve) => setTimeout(resolve, 0)));

/** `ui` inside the real store, over a fake gateway that answers from `answers`, once start-up has run. */
export async function renderWithStore(ui: ReactElement, answers: Record<string, Answer>) {
  const client = new FakeClient({ answers });
  const { store } = makeStore({ client });
  render(<AppProvider store={store}>{ui}</AppProvider>);
  await settleCalls();
  return { store, client };
}
