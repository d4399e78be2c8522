// Read-only helpers over the kernel's configuration and health records.
import { isObject, type ApprovalMode, type HealthResult, type KernelConfig } from '@tidewright/shared/types';

export type { ApprovalMode };

/** The configured approval mode; anything unknown or missing counts as `confirm`. */
export function getApprovalMode(config: KernelConfig | null | undefined): ApprovalMode {
  const permissions = config?.permissions;
  const mode = isObject(permissions) ? permissions.approval_mode : undefined;
  return mode === 'auto' || mode === 'deny' ? mode : 'confirm';
}

/**
 * The `config/set` patch that changes the approval mode. The kernel replaces
 * each top-level key whole, so every other member of `permissions` is carried
 * along. Built from no configuration it holds the mode alone; the store's
 * `saveConfig` then reads the configuration first and lays the patch over it.
 */
export function approvalPatch(
  config: KernelConfig | null | undefined,
  mode: ApprovalMode,
): { permissions: Record<string, unknown> } {
  const permissions = config?.permissions;
  const base = isObject(permissions) ? permissions : {};
  return { permissions: { ...base, approval_mode: mode } };
}

const FALLBACK_WORKSPACE = '工作区';

/** A short name for the kernel's working directory, from its health answer. */
export function workspaceName(health: HealthResult | null | undefined): string {
  if (!health) return FALLBACK_WORKSPACE;
  const raw =
    health.workspace != null
      ? health.workspace
      : health.workspace_dir != null
        ? health.workspace_dir
        : health.cwd;
  if (typeof raw !== 'string' || raw.trim() === '') return FALLBACK_WORKSPACE;
  const pieces = raw
    .replace(/[/\\]+$/, '')
    .split(/[/\\]/)
    .filter((piece) => piece !== '');
  const last = pieces[pieces.length - 1];
  if (last !== undefined && last.trim() !== '') return last;
  return raw.trim();
}
