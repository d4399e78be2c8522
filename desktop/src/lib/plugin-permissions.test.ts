import { describe, expect, it } from 'vitest';
import type { KernelConfig } from '@tidewright/shared/types';
import { getPermMode, pipelinePatch, toolLevel, type PipelineChoice } from './plugin-permissions';

const cfg = (c: Record<string, unknown>) => c as KernelConfig;

describe('the approval pipeline', () => {
  it.each<[string, KernelConfig | null, PipelineChoice]>([
    ['no configuration', null, 'default'],
    ['no permissions', cfg({}), 'default'],
    ['"confirm"', cfg({ permissions: { approval_mode: 'confirm' } }), 'default'],
    ['"auto"', cfg({ permissions: { approval_mode: 'auto' } }), 'bypass'],
    ['"deny"', cfg({ permissions: { approval_mode: 'deny' } }), 'off'],
    ['an unknown mode', cfg({ permissions: { approval_mode: 'yolo' } }), 'default'],
    ['permissions of another shape', cfg({ permissions: ['auto'] }), 'default'],
  ])('a stored %s shows %s', (_name, config, want) => {
    expect(getPermMode(config)).toBe(want);
  });

  it.each<[PipelineChoice, string]>([
    ['bypass', 'auto'],
    ['default', 'confirm'],
    ['off', 'deny'],
  ])('choosing %s stores %s and keeps the always-allowed tools', (choice, mode) => {
    const config = cfg({ permissions: { approval_mode: 'confirm', always_allow: ['read_file'] } });
    expect(pipelinePatch(config, choice)).toEqual({ permissions: { approval_mode: mode, always_allow: ['read_file'] } });
  });
});

describe('the tool matrix', () => {
  it.each([
    ['a tool without an entry', {}, 'ask'],
    ['an entry', { run_command: 'deny' }, 'deny'],
    ['an entry of no level', { run_command: 'sometimes' }, 'ask'],
    ['a name the map inherits', { toString: 'allow' } as Record<string, unknown>, 'ask'],
  ])('%s shows its level', (_name, map, want) => {
    expect(toolLevel(map, 'run_command')).toBe(want);
  });
});
