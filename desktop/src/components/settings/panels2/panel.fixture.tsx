// Renders a settings panel over the stand-in store, inside the settings API,
// with a spy for its flashes.
import type { ComponentType } from 'react';
import { afterEach, beforeEach, vi, type MockInstance } from 'vitest';
import { cleanup } from '@testing-library/react';
import type { KernelConfig } from '@tidewright/shared/types';
import type { AppState } from '../../../state/store';
import { fakeApp } from '../../app.fixture';
import { SettingsProvider, type PanelProps } from '../shared';

export function renderPanel(Panel: ComponentType<PanelProps>, config: Record<string, unknown> | null, data: Partial<AppState> = {}) {
  const app = fakeApp({ config: config as KernelConfig | null, ...data });
  const flash = vi.fn();
  const view = app.render(
    <SettingsProvider flash={flash}>
      <Panel flash={flash} />
    </SettingsProvider>,
  );
  return { app, flash, view };
}

/** The patches that reached the store's configuration save, in order. */
export function savedPatches(app: ReturnType<typeof fakeApp>): unknown[] {
  return app.spies.saveConfigResult.mock.calls.map((call) => call[0]);
}

/**
 * Answers every `window.confirm` of the file's tests with yes, unless a test
 * says otherwise through the returned getter's spy; cleans up after each test.
 */
export function confirmEachTest(): () => MockInstance<typeof window.confirm> {
  let spy: MockInstance<typeof window.confirm>;
  beforeEach(() => {
    spy = vi.spyOn(window, 'confirm').mockReturnValue(true);
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
  });
  return () => spy;
}
