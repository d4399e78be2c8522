// The model gate: work may not start while the demo model is active and demo
// mode was not chosen, so that the demo model is never taken for a real one.
import { useCallback, useContext } from 'react';
import type { KernelConfig } from '@tidewright/shared/types';
import { AppContext } from '../state/store';
import { DEMO_MODEL, isDemoModel, type ModelRefLite } from './models';

export interface GateState {
  /** The demo model is active and demo mode was not chosen: starting work is refused. */
  gateActive: boolean;
  demoActive: boolean;
  demoChosen: boolean;
  activeModel: ModelRefLite | null;
}

/** The gate's figures from a configuration (none loaded counts as no model). */
export function gateOf(config: KernelConfig | null | undefined): GateState {
  const demoChosen = config?.demo_mode === true;
  const model = config?.model;
  const activeModel = model && typeof model === 'object' && !Array.isArray(model) ? (model as ModelRefLite) : null;
  const demoActive = isDemoModel(activeModel);
  return { gateActive: demoActive && !demoChosen, demoActive, demoChosen, activeModel };
}

export function useModelGate(config: KernelConfig | null | undefined) {
  // Read without useApp so that the gate also works where no store is mounted.
  const app = useContext(AppContext);
  const setSettingsJump = app?.setSettingsJump;
  const setView = app?.setView;
  const saveConfig = app?.saveConfig;

  const goConfig = useCallback(() => {
    setSettingsJump?.('usage');
    setView?.('settings');
  }, [setSettingsJump, setView]);

  const enableDemo = useCallback(async (): Promise<boolean> => {
    if (!saveConfig) return false;
    return saveConfig({ demo_mode: true, model: { ...DEMO_MODEL } });
  }, [saveConfig]);

  return { ...gateOf(config), goConfig, enableDemo };
}
