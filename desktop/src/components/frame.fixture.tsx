// A stand-in store for the frame's component tests: real state for the fields
// the frame drives, spies for every action it calls.
import { useState, type ReactNode } from 'react';
import { vi, type Mock } from 'vitest';
import { AppContext, type AppState } from '../state/store';

export type FakeOverrides = Partial<AppState>;

export interface FakeHandle {
  state: AppState;
  spies: Record<string, Mock<(...args: unknown[]) => unknown>>;
  set(patch: Partial<AppState>): void;
}

export function createFakeHandle(): FakeHandle {
  const spies: Record<string, Mock<(...args: unknown[]) => unknown>> = {};
  for (const name of ['selectSession', 'loadMemory', 'newSession', 'setView', 'toggleTheme', 'setPairOpen', 'setPaletteOpen', 'setApprovalCenterOpen']) {
    spies[name] = vi.fn<(...args: unknown[]) => unknown>();
  }
  return { state: undefined as unknown as AppState, spies, set: () => {} };
}

export function FakeApp({ handle, initial, children }: { handle: FakeHandle; initial?: FakeOverrides; children: ReactNode }) {
  const [data, setData] = useState<Partial<AppState>>(() => ({
    view: 'home',
    theme: 'light',
    appearance: { fontScale: 1, density: 'cozy', motion: true },
    sessions: [],
    paletteOpen: false,
    pairOpen: false,
    approvalCenterOpen: false,
    ...initial,
  }));
  const s = handle.spies;
  const state = {
    ...data,
    setView: (view: AppState['view']) => {
      s.setView(view);
      setData((d) => ({ ...d, view }));
    },
    newSession: () => {
      s.newSession();
      setData((d) => ({ ...d, view: 'home' }));
    },
    toggleTheme: () => {
      s.toggleTheme();
      setData((d) => ({ ...d, theme: d.theme === 'dark' ? 'light' : 'dark' }));
    },
    setPaletteOpen: (open: boolean) => {
      s.setPaletteOpen(open);
      setData((d) => ({ ...d, paletteOpen: open }));
    },
    setApprovalCenterOpen: (open: boolean) => {
      s.setApprovalCenterOpen(open);
      setData((d) => ({ ...d, approvalCenterOpen: open }));
    },
    setPairOpen: (open: boolean) => {
      s.setPairOpen(open);
      setData((d) => ({ ...d, pairOpen: open }));
    },
    selectSession: (id: string) => s.selectSession(id),
    loadMemory: (type?: unknown, query?: string) => {
      s.loadMemory(type, query);
      return Promise.resolve();
    },
  } as unknown as AppState;
  handle.state = state;
  handle.set = (patch) => setData((d) => ({ ...d, ...patch }));
  return <AppContext.Provider value={state}>{children}</AppContext.Provider>;
}
