// The plug-ins panel's two permission controls: the approval pipeline, stored
// as `permissions.approval_mode`, and the per-tool level matrix.
import type { KernelConfig } from '@tidewright/shared/types';
import { approvalPatch, getApprovalMode, type ApprovalMode } from './kernel-config';
import { PERM_LEVELS, type PermLevel } from './settings-schema';

export type PipelineChoice = 'bypass' | 'default' | 'off';

export interface PipelineOption {
  value: PipelineChoice;
  label: string;
  hint: string;
  /** What the choice stores as `permissions.approval_mode`. */
  mode: ApprovalMode;
}

export const PIPELINE_CHOICES: readonly PipelineOption[] = [
  { value: 'bypass', label: '始终授权', hint: '跳过所有权限检查，不再弹出授权确认', mode: 'auto' },
  { value: 'default', label: '需确认', hint: '危险操作需人工确认（默认）', mode: 'confirm' },
  { value: 'off', label: '关闭权限管线', hint: '直接拒绝工具调用，仅保留纯对话', mode: 'deny' },
];

/** The pipeline choice the stored approval mode shows; anything unknown or absent shows "default". */
export function getPermMode(config: KernelConfig | null | undefined): PipelineChoice {
  const mode = getApprovalMode(config);
  return PIPELINE_CHOICES.find((c) => c.mode === mode)?.value ?? 'default';
}

/** The patch that stores a pipeline choice; every other member of `permissions` is carried along. */
export function pipelinePatch(config: KernelConfig | null | undefined, choice: PipelineChoice) {
  const mode = PIPELINE_CHOICES.find((c) => c.value === choice)?.mode ?? 'confirm';
  return approvalPatch(config, mode);
}

/** A tool's level in the matrix; a tool without a valid entry shows "ask". */
export function toolLevel(map: Readonly<Record<string, unknown>>, tool: string): PermLevel {
  const level = Object.prototype.hasOwnProperty.call(map, tool) ? map[tool] : undefined;
  return PERM_LEVELS.some((p) => p.value === level) ? (level as PermLevel) : 'ask';
}
