// The management panels: usage and models, storage, connection, account, code review, worktrees, archive.
export { UsagePanel } from './panels3/UsagePanel';
export { StoragePanel } from './panels3/StoragePanel';
export { ConnectionPanel } from './panels3/ConnectionPanel';
export { AccountPanel } from './panels3/AccountPanel';
export { CodeReviewPanel } from './panels3/CodeReviewPanel';
export { WorktreePanel } from './panels3/WorktreePanel';
export { ArchivePanel } from './panels3/ArchivePanel';
export { PROVIDERS, maskKey, type ProviderDraft } from '../../lib/providers';
export { REVIEW_TEMPLATES } from '../../lib/code-review';
