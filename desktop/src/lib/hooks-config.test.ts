import { describe, expect, it } from 'vitest';
import type { KernelConfig } from '@tidewright/shared/types';
import { newHook, readHooks, readTimeout, toggleEvent } from './hooks-config';

const cfg = (c: Record<string, unknown>) => c as KernelConfig;

describe('reading hooks', () => {
  it.each([
    ['hooks stored as an object', cfg({ hooks: { a: 1 } }), []],
    ['entries that are not objects', cfg({ hooks: [1, 'x', null] }), []],
  ])('%s read as none', (_name, config, want) => {
    expect(readHooks(config)).toEqual(want);
  });

  it('events and other members of another shape read as the schema’s', () => {
    const [hook] = readHooks(cfg({ hooks: [{ id: 'h', events: 'turn_end', timeout_s: '5', failure: 'explode', enabled: 0, extra: true }] }));
    expect(hook).toEqual({ id: 'h', name: '', events: [], command: '', timeout_s: 30, failure: 'ignore', enabled: true, extra: true });
  });

  it('a stored hook of the right shape reads unchanged', () => {
    const stored = { id: 'h', name: 'n', events: ['tool_call', 'turn_end'], command: 'c', timeout_s: 5, failure: 'abort', enabled: false };
    expect(readHooks(cfg({ hooks: [stored] }))).toEqual([stored]);
  });
});

describe('hook events', () => {
  it.each([
    ['checking appends at the end', ['turn_end'], 'turn_start', true, ['turn_end', 'turn_start']],
    ['unchecking the only event leaves none', ['turn_end'], 'turn_end', false, []],
    ['unchecking removes every occurrence', ['tool_call', 'turn_end', 'tool_call'], 'tool_call', false, ['turn_end']],
  ])('%s', (_name, events, id, checked, want) => {
    expect(toggleEvent(events, id, checked)).toEqual(want);
  });
});

describe('the time-out field', () => {
  it.each([
    ['45', 45],
    ['12s', 12],
    ['  7', 7],
    ['3.9', 3],
    ['', 30],
    ['0', 30],
    ['abc', 30],
    ['-5', -5],
  ])('%j stores %d', (text, seconds) => {
    expect(readTimeout(text)).toBe(seconds);
  });
});

it('a new hook is named after the time in base 36 and fires at the turn’s end', () => {
  expect(newHook(1_700_000_000_000)).toEqual({
    id: 'hook-' + (1_700_000_000_000).toString(36),
    name: '新钩子',
    events: ['turn_end'],
    command: '',
    timeout_s: 30,
    failure: 'ignore',
    enabled: true,
  });
});
