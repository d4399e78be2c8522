import { act, cleanup, renderHook, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { KernelConfig } from '@tidewright/shared/types';
import { gateOf, useModelGate } from '../lib/model-gate';
import { fakeApp } from './app.fixture';
import { DemoBadge } from './DemoBadge';

afterEach(cleanup);

describe('the model gate', () => {
  it.each<[string, KernelConfig | null, { gateActive: boolean; demoActive: boolean; demoChosen: boolean }]>([
    ['before any configuration', null, { gateActive: true, demoActive: true, demoChosen: false }],
    ['without a model', {}, { gateActive: true, demoActive: true, demoChosen: false }],
    ['with the demo model', { model: { provider: 'mock', id: 'mock-1' } }, { gateActive: true, demoActive: true, demoChosen: false }],
    ['with demo mode chosen', { demo_mode: true, model: { provider: 'mock', id: 'mock-1' } }, { gateActive: false, demoActive: true, demoChosen: true }],
    ['with demo_mode only truthy', { demo_mode: 'yes' as unknown as boolean }, { gateActive: true, demoActive: true, demoChosen: false }],
    ['with a real model', { model: { provider: 'openai', id: 'gpt-4.1' } }, { gateActive: false, demoActive: false, demoChosen: false }],
    ['with a real model and demo mode', { demo_mode: true, model: { provider: 'openai', id: 'gpt-4.1' } }, { gateActive: false, demoActive: false, demoChosen: true }],
  ])('%s', (_name, config, expected) => {
    expect(gateOf(config)).toMatchObject(expected);
  });

  it('goConfig opens settings on the usage tab; enableDemo records demo mode with the demo model', async () => {
    const app = fakeApp();
    const calls: unknown[][] = [];
    app.spies.setSettingsJump.mockImplementation((t: string) => calls.push(['jump', t]));
    app.spies.setView.mockImplementation((v: string) => calls.push(['view', v]));
    const { result } = renderHook(() => useModelGate(null), { wrapper: app.wrapper });
    act(() => result.current.goConfig());
    expect(calls).toEqual([
      ['jump', 'usage'],
      ['view', 'settings'],
    ]);
    expect(await result.current.enableDemo()).toBe(true);
    expect(app.spies.saveConfig).toHaveBeenCalledWith({ demo_mode: true, model: { provider: 'mock', id: 'mock-1' } });
  });
});

describe('DemoBadge', () => {
  const show = (config: KernelConfig | null, className?: string) =>
    fakeApp({ config }).render(<DemoBadge className={className} />);

  it.each<[string, KernelConfig | null, boolean]>([
    ['the demo model', { model: { provider: 'mock', id: 'mock-1' } }, true],
    ['no configuration yet', null, true],
    ['a real model with demo mode', { demo_mode: true, model: { provider: 'openai', id: 'o3' } }, true],
    ['a real model', { model: { provider: 'openai', id: 'o3' } }, false],
  ])('with %s shows: %s', (_name, config, shown) => {
    show(config, 'extra');
    const badge = screen.queryByText('演示模型');
    expect(badge !== null).toBe(shown);
    if (badge) expect(badge.className).toBe('demo-badge mono extra');
  });
});
