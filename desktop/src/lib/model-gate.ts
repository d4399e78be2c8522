// The model gate: work may not start while the demo model is active and demo
// mode was not chosen, so that the demo model is never taken for a real one.
import { useCallback, useContext } from 'react';
import type { KernelConfig } from '@tidewright/shared/types';
import { AppContext, LatestAppContext } from '../state/store';
import { DEMO_MODEL, isDemoModel, type ModelRefLite } from './models';

export interface GateState {
  /** The demo model is active and demo mode was not chosen: starting work is refused. */
  gateActive: boolean;
  demoActive: boolean;
  demoChosen: boolean;
  activeModel: ModelRefLite | null;
  /** The kernel's configuration is not known yet: the gate neither shows nor refuses. */
  pending: boolean;
}

const UNKNOWN: GateState = { gateActive: false, demoActive: false, demoChosen: false, activeModel: null, pending: true };

/**
 * The gate's figures from a configuration. None counts as no model, except
 * while start-up is still reading it (`pending`): then nothing is known yet.
 */
export function gateOf(config: KernelConfig | null | undefined, pending = false): GateState {
  if (pending && !config) return UNKNOWN;
  const demoChosen = config?.demo_mode === true;
  const model = config?.model;
  const activeModel = model && typeof model === 'object' && !Array.isArray(model) ? (model as ModelRefLite) : null;
  const demoActive = isDemoModel(activeModel);
  return { gateActive: demoActive && !demoChosen, demoActive, demoChosen, activeModel, pending: false };
}

export function useModelGate(config: KernelConfig | null | undefined) {
  // Read without useApp so that the gate also works where no store is mounted.
  const app = useContext(AppContext);
  const latest = useContext(LatestAppContext);
  const pending = app?.configPending === true;
  const configSettled = app?.configSettled;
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

  const gate = gateOf(config, pending);
  const known = !gate.pending;
  /**
   * For work submitted while start-up is still reading the configuration:
   * waits for that read, then answers whether the gate lets the work start.
   */
  const afterConfig = useCallback(async (): Promise<boolean> => {
    if (known || !configSettled) return !gateOf(config).gateActive;
    await configSettled();
    return !gateOf(latest ? latest().config : config).gateActive;
  }, [known, configSettled, latest, config]);

  return { ...gate, goConfig, enableDemo, afterConfig };
}
