import { describe, expect, it } from 'vitest';
import type { HealthResult, KernelConfig } from '@tidewright/shared/types';
import { approvalPatch, getApprovalMode, workspaceName } from './kernel-config';

describe('getApprovalMode', () => {
  it.each([
    [{ permissions: { approval_mode: 'auto' } }, 'auto'],
    [{ permissions: { approval_mode: 'deny' } }, 'deny'],
    [{ permissions: { approval_mode: 'Auto' } }, 'confirm'],
    [{ permissions: {} }, 'confirm'],
    [{}, 'confirm'],
    [null, 'confirm'],
  ])('%j reads as %s', (config, mode) => {
    expect(getApprovalMode(config as KernelConfig | null)).toBe(mode);
  });
});

describe('approvalPatch', () => {
  it('carries every other permissions member along', () => {
    const config = { model: {}, permissions: { approval_mode: 'confirm', always_allow: ['x'], extra: 1 } };
    expect(approvalPatch(config, 'auto')).toEqual({
      permissions: { approval_mode: 'auto', always_allow: ['x'], extra: 1 },
    });
    expect(config.permissions.approval_mode).toBe('confirm');
  });

  it('holds only the mode without a configuration', () => {
    expect(approvalPatch(null, 'deny')).toEqual({ permissions: { approval_mode: 'deny' } });
  });
});

describe('workspaceName', () => {
  const health = (fields: Partial<HealthResult>) => ({ kernel_version: '', providers: [], memory: { count: 0 }, ...fields }) as HealthResult;

  it.each([
    [{ workspace: 'C:\\Users\\me\\project\\' }, 'project'],
    [{ workspace: '/home/me/src//app' }, 'app'],
    [{ workspace: '/' }, '/'],
    [{ workspace: '  ' , cwd: '/x' }, '工作区'],
    [{ workspace_dir: '/a/b', cwd: '/c' }, 'b'],
    [{ cwd: 'plain' }, 'plain'],
    [{ workspace: '/a/ /' }, '/a/ /'],
    [{}, '工作区'],
  ])('%j gives %s', (fields, name) => {
    expect(workspaceName(health(fields))).toBe(name);
  });

  it('gives the fallback without a health answer', () => {
    expect(workspaceName(null)).toBe('工作区');
  });
});
