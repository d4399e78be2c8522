import { describe, expect, it } from 'vitest';
import type { KernelConfig } from '@tidewright/shared/types';
import { DEFAULTS, SHORTCUT_DEFAULTS, comboFromEvent, slice, type ComboEvent, type SliceKey } from './settings-schema';

const cfg = (c: Record<string, unknown>) => c as KernelConfig;

describe('slice', () => {
  it.each<[string, KernelConfig | null | undefined, SliceKey, unknown]>([
    ['an absent configuration gives the defaults', null, 'general', { tray: false, autostart: false, keep_awake: false, early_access: false }],
    ['stored fields overlay the default, unknown ones stay', cfg({ general: { tray: true, beta: 1 } }), 'general', { tray: true, autostart: false, keep_awake: false, early_access: false, beta: 1 }],
    ['a stored non-object is ignored for an object slice', cfg({ voice: 'loud' }), 'voice', DEFAULTS.voice],
    ['a list stored as an object gives the default list', cfg({ ssh_hosts: { a: 1 } }), 'ssh_hosts', []],
    ['a stored list comes whole', cfg({ hooks: [{ id: 'h' }] }), 'hooks', [{ id: 'h' }]],
    ['false is a stored value', cfg({ ptc: false, indexing: false }), 'indexing', false],
    ['null falls back to the default', cfg({ indexing: null }), 'indexing', true],
    ['an empty text is a stored value', cfg({ shell: '' }), 'shell', ''],
    ['0 is a stored value', cfg({ memory_model: 0 }), 'memory_model', 0],
    ['an empty mcp object gets an empty server list', cfg({ mcp: {} }), 'mcp', { servers: [] }],
    ['the overlay is one level deep', cfg({ mcp: { servers: 'x' } }), 'mcp', { servers: 'x' }],
    ['an empty map default overlays stored entries', cfg({ tools_permissions: { read_file: 'deny' } }), 'tools_permissions', { read_file: 'deny' }],
  ])('%s', (_name, config, key, want) => {
    expect(slice(config, key)).toEqual(want);
  });

  it('a key outside the schema gives the stored value unchanged', () => {
    expect(slice(cfg({ budget: { max_turns: 3 } }), 'budget' as SliceKey)).toEqual({ max_turns: 3 });
  });

  it('a slice can be edited without changing the defaults', () => {
    slice(null, 'mcp').servers.push({ id: 'a', name: '', command: '', args: [], env: [], enabled: true });
    slice(null, 'hooks').push({ id: 'h', name: '', events: [], command: '', timeout_s: 1, failure: 'ignore', enabled: true });
    slice(null, 'general').tray = true;
    expect(DEFAULTS.mcp.servers).toEqual([]);
    expect(DEFAULTS.hooks).toEqual([]);
    expect(DEFAULTS.general.tray).toBe(false);
  });

  it('the shortcut defaults are those of the shortcuts slice', () => {
    expect(DEFAULTS.shortcuts).toMatchObject(SHORTCUT_DEFAULTS);
  });
});

describe('comboFromEvent', () => {
  const key = (k: string, mods: Partial<ComboEvent> = {}): ComboEvent => ({
    key: k,
    ctrlKey: false,
    metaKey: false,
    altKey: false,
    shiftKey: false,
    ...mods,
  });

  it.each<[ComboEvent, string]>([
    [key('K', { ctrlKey: true, shiftKey: true }), 'Ctrl+Shift+K'],
    [key('k', { metaKey: true }), 'Ctrl+K'],
    [key('F5', { altKey: true }), 'Alt+F5'],
    [key(' ', { ctrlKey: true, shiftKey: true }), 'Ctrl+Shift+Space'],
    [key('Enter', { ctrlKey: true, altKey: true, shiftKey: true }), 'Ctrl+Alt+Shift+Enter'],
    [key('Escape'), 'Escape'],
    [key('Shift', { shiftKey: true }), 'Shift'],
    [key('Control', { ctrlKey: true }), 'Ctrl'],
    [key('é'), 'É'],
  ])('%j gives %s', (e, want) => {
    expect(comboFromEvent(e)).toBe(want);
  });
});
