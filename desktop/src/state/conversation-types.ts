// Transcript entries, run data and approvals: the conversation half of the store.
import type { TokenUsage } from '@tidewright/shared/types';
import { keyed } from './keyed';

export interface ToolCardData {
  call_id: string;
  tool: string;
  args_preview: string;
  status: 'running' | 'ok' | 'failed';
  /** "" while running. */
  result_preview: string;
  /** null while running. */
  duration_ms: number | null;
  /** The page shows the card opened. */
  expanded: boolean;
}

export interface MemoryBadgeData {
  key: string;
  memId: number;
  type: string;
  summary: string;
}

export interface PlanStepData {
  text: string;
  done: boolean;
}

export interface PlanCardData {
  key: string;
  turnId: string;
  steps: PlanStepData[];
  collapsed: boolean;
}

export interface SkillBadgeData {
  key: string;
  skillId: string;
  skillName: string;
  turnId: string;
}

interface ItemBase {
  /** Unique within the page's life. */
  id: string;
  /** Milliseconds since the epoch at which the item was made (history: the message's time). */
  ts: number;
}

/**
 * A prompt of this page whose turn has not started: `sent` (the kernel has
 * it, no turn runs before it), `queued` (it waits behind a running turn) or
 * `waiting` (held until the page has paired again, not yet sent).
 */
export type PromptPending = 'sent' | 'queued' | 'waiting';

export type UserItem = ItemBase & {
  kind: 'user';
  text: string;
  /** The kernel's turn for this prompt, once known. */
  turnId?: string;
  /**
   * Set until the prompt's turn starts. Such prompts stay at the end of the
   * transcript, in the order sent, so a running turn's items go before them.
   */
  pending?: PromptPending;
  /**
   * `other`: the prompt of a turn that another writer started (a second
   * client, a round-table member), as its `turn_start` carried it.
   */
  from?: 'other';
};
export type StatusItem = ItemBase & { kind: 'status'; text: string };
export type AssistantItem = ItemBase & {
  kind: 'assistant';
  text: string;
  streaming: boolean;
  /** The turn that streamed it, when the events said. */
  turnId?: string;
  /**
   * A history read finished it while it still streamed: the kernel stores an
   * answer only once whole, so the pieces still on their way are in its text
   * already, until the answer's own message arrives.
   */
  readBack?: true;
};
export type ToolItem = ItemBase & { kind: 'tool'; card: ToolCardData };
export type BadgeItem = ItemBase & { kind: 'badge'; badge: MemoryBadgeData };
export type PlanItem = ItemBase & { kind: 'plan'; plan: PlanCardData };
export type SkillItem = ItemBase & { kind: 'skill'; skill: SkillBadgeData };
export type ErrorItem = ItemBase & { kind: 'error'; message: string };

/** One transcript entry. */
export type ChatItem =
  | UserItem
  | StatusItem
  | AssistantItem
  | ToolItem
  | BadgeItem
  | PlanItem
  | SkillItem
  | ErrorItem;

export type ChatItemKind = ChatItem['kind'];

export interface SessionRunMeta {
  /** Last prompt sent from this page, or the first `turn_start` seen. */
  startedAt: number | null;
  costUsd: number;
  durationMs: number;
  turns: number;
  tokens: TokenUsage;
  /** A prompt was sent and its turn has not started yet. */
  queued: boolean;
}

export const EMPTY_RUN_META: SessionRunMeta = Object.freeze({
  startedAt: null,
  costUsd: 0,
  durationMs: 0,
  turns: 0,
  tokens: Object.freeze({ input_tokens: 0, output_tokens: 0 }) as TokenUsage,
  queued: false,
}) as SessionRunMeta;

export interface TurnStats {
  usage: TokenUsage | null;
  costUsd: number | null;
  durationMs: number | null;
  turnId: string | null;
}

export const EMPTY_STATS: TurnStats = Object.freeze({
  usage: null,
  costUsd: null,
  durationMs: null,
  turnId: null,
}) as TurnStats;

export type ApprovalRisk = 'dangerous' | 'elevated' | 'normal';
export type ApprovalDecision = 'once' | 'always' | 'deny';

export interface ApprovalState {
  call_id: string;
  tool: string;
  args_preview: string;
  reason: string;
  /** As the event carried it; absent for an event of no session. */
  session_id?: string;
  /** Receipt time, milliseconds since the epoch. */
  ts: number;
  risk: ApprovalRisk;
}

/** Whether the item is a prompt whose turn has not started (it stays at the end). */
export function isPendingPrompt(item: ChatItem | undefined): item is UserItem & { pending: PromptPending } {
  return item?.kind === 'user' && item.pending !== undefined;
}

/** Where the trailing run of pending prompts begins (the list's length when there is none). */
export function pendingStart(items: readonly ChatItem[]): number {
  let i = items.length;
  while (i > 0 && isPendingPrompt(items[i - 1])) i -= 1;
  return i;
}

/** Whether a prompt of the list waits for its turn at the kernel (sent, not started). */
export function awaitsTurn(items: readonly ChatItem[] | undefined): boolean {
  return !!items?.some((item) => isPendingPrompt(item) && item.pending !== 'waiting');
}

/** The prompts of this page still waiting for their turns (the trailing pending run). */
export function pendingPrompts(items: readonly ChatItem[]): Array<UserItem & { pending: PromptPending }> {
  return items.slice(pendingStart(items)) as Array<UserItem & { pending: PromptPending }>;
}

/** The turn under way in a session, as far as its events tell. */
export interface OpenTurn {
  /** Absent when the kernel named no turn. */
  turnId?: string;
  /** A prompt of this page started it. */
  mine: boolean;
}

/**
 * The session's running flag: a prompt of this page waits for its turn, or
 * the turn under way is one of this page's.
 */
export function runsHere(items: readonly ChatItem[] | undefined, open: OpenTurn | undefined): boolean {
  return open?.mine === true || (items !== undefined && pendingStart(items) < items.length);
}

/**
 * Text compared with white space runs made one blank and the ends trimmed.
 * (Single blanks are left alone rather than replaced by themselves: a long
 * answer holds thousands.)
 */
export function normText(text: string): string {
  return text.replace(/\s{2,}|[^\S ]/g, ' ').trim();
}

/** Bucket of events that belong to no session; no page shows it. */
export const GLOBAL_BUCKET = '__global__';

/**
 * The conversation fields of the store, folded from the kernel's events. The
 * maps are keyed by session id and have no prototype (`keyed`).
 */
export interface ConversationState {
  itemsBySession: Record<string, ChatItem[]>;
  runningBySession: Record<string, boolean>;
  /** The turn under way in each session; absent when none is. */
  openTurns: Record<string, OpenTurn>;
  sessionMeta: Record<string, SessionRunMeta>;
  stats: TurnStats;
  approvals: ApprovalState[];
  /** Counter behind item ids and record keys (`itemId`); grows for the page's life. */
  idSeq: number;
}

/** The id of an item or record key: the counter's next value and the time it was made. */
export function itemId(seq: number, now: number): string {
  return `item-${seq}-${now}`;
}

export const INITIAL_CONVERSATION: ConversationState = {
  itemsBySession: keyed(),
  runningBySession: keyed(),
  openTurns: keyed(),
  sessionMeta: keyed(),
  stats: EMPTY_STATS,
  approvals: [],
  idSeq: 0,
};
