// The management panels: usage and models, storage, connection, account, code review, worktrees, archive.
import type { PanelProps } from './shared';
import { PanelPlaceholder } from './PanelPlaceholder';

export function UsagePanel(_props: PanelProps) {
  return <PanelPlaceholder />;
}

export function StoragePanel(_props: PanelProps) {
  return <PanelPlaceholder />;
}

export function ConnectionPanel(_props: PanelProps) {
  return <PanelPlaceholder />;
}

export function AccountPanel(_props: PanelProps) {
  return <PanelPlaceholder />;
}

export function CodeReviewPanel(_props: PanelProps) {
  return <PanelPlaceholder />;
}

export function WorktreePanel(_props: PanelProps) {
  return <PanelPlaceholder />;
}

export function ArchivePanel(_props: PanelProps) {
  return <PanelPlaceholder />;
}
