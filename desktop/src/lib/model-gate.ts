// Minimal stand-in until the model gate lands; same names.
import type { KernelConfig } from '@tidewright/shared/types';

interface ModelRef {
  provider?: string;
  id?: string;
}

function isDemo(m: ModelRef | null | undefined): boolean {
  if (!m || (!m.provider && !m.id)) return true;
  const provider = String(m.provider ?? '').toLowerCase();
  const id = String(m.id ?? '').toLowerCase();
  return provider === 'mock' || provider === 'demo' || id.startsWith('mock');
}

export function useModelGate(config: KernelConfig | null | undefined) {
  const c = (config ?? null) as { demo_mode?: unknown; model?: ModelRef } | null;
  const demoChosen = c?.demo_mode === true;
  const activeModel = c?.model ?? null;
  const demoActive = isDemo(activeModel);
  return { gateActive: demoActive && !demoChosen, demoActive, demoChosen, activeModel };
}
