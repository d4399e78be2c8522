// The event fold: kernel events in, conversation state out. Pure: the time of
// receipt comes with the event and ids come from the state's own counter.
//
// Events that arrive together are folded as one batch. Within a batch every
// list, map and item is copied at most once (on first change) and later changes
// of the same batch write into that copy, so a long streamed answer costs one
// copy of its transcript per batch rather than one per piece. Values that
// existed before the batch are never mutated.
import { isKnownEvent, isObject, type KernelEvent, type TokenUsage } from '@tidewright/shared/types';
import {
  EMPTY_RUN_META,
  GLOBAL_BUCKET,
  awaitsTurn,
  itemId,
  normText,
  pendingStart,
  runsHere,
  type ApprovalRisk,
  type ApprovalState,
  type ChatItem,
  type ConversationState,
  type OpenTurn,
  type PlanStepData,
  type SessionRunMeta,
  type TurnStats,
  type UserItem,
} from './conversation-types';
import { entry, keyed } from './keyed';

/** One received event with its time of receipt (milliseconds since the epoch). */
export interface ReceivedEvent {
  event: KernelEvent;
  at: number;
}

// ------------------------------------------------------------ field readers
// Events reach the fold through the data boundary (records), which gives
// every text field a text and every number a finite value; what is left here
// is a field the event left out.

/** A text field, empty when the event left it out. */
function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

function finiteOr<T>(value: unknown, fallback: T): number | T {
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
}

function usageOf(value: unknown): TokenUsage | null {
  return isObject(value) ? (value as TokenUsage) : null;
}

export function bucketOf(event: KernelEvent): string {
  const sid = event.session_id;
  return typeof sid === 'string' ? sid : sid == null ? GLOBAL_BUCKET : String(sid);
}

// -------------------------------------------------------------- risk rating

const DANGEROUS = [
  'rm -rf',
  'rm -fr',
  'del /f',
  'format ',
  'mkfs',
  'sudo ',
  'reg add',
  'registry',
  'shutdown',
  'taskkill',
  'chmod 777',
  'drop table',
  'truncate ',
];

const ELEVATED = [
  'rm ',
  'delete',
  'remove',
  'unlink',
  'write',
  'edit',
  'overwrite',
  'move ',
  'mv ',
  'kill',
  'install',
  'exec',
  'spawn',
  'curl ',
  'wget ',
  'http://',
  'https://',
  'force',
];

const SHELL_TOOLS = new Set(['run_command', 'shell', 'exec']);

/** How risky a tool call looks, from its name and argument preview (plain substring tests). */
export function assessRisk(tool: string, argsPreview: string): ApprovalRisk {
  const haystack = `${tool} ${argsPreview}`.toLowerCase();
  if (DANGEROUS.some((needle) => haystack.includes(needle))) return 'dangerous';
  if (SHELL_TOOLS.has(tool) || ELEVATED.some((needle) => haystack.includes(needle))) {
    return 'elevated';
  }
  return 'normal';
}

// -------------------------------------------------------------------- draft

/** Copy-on-first-write view of a state during one batch. */
class Draft<S extends ConversationState> {
  private itemsMap: Record<string, ChatItem[]> | null = null;
  private runningMap: Record<string, boolean> | null = null;
  private openMap: Record<string, OpenTurn> | null = null;
  private metaMap: Record<string, SessionRunMeta> | null = null;
  private approvalList: ApprovalState[] | null = null;
  private ownedLists = new Set<string>();
  private ownedMeta = new Set<string>();
  /** Items (and their inner records) made or copied in this batch: safe to write. */
  private fresh = new WeakSet<object>();
  stats: TurnStats;
  idSeq: number;
  changed = false;

  constructor(private readonly base: S) {
    this.stats = base.stats;
    this.idSeq = base.idSeq;
  }

  nextId(now: number): string {
    this.idSeq += 1;
    return itemId(this.idSeq, now);
  }

  read(bucket: string): readonly ChatItem[] | undefined {
    return entry(this.itemsMap ?? this.base.itemsBySession, bucket);
  }

  /** The bucket's list, writable; made (empty) when missing. */
  list(bucket: string): ChatItem[] {
    if (!this.itemsMap) this.itemsMap = keyed(this.base.itemsBySession);
    if (!this.ownedLists.has(bucket)) {
      const source = entry(this.itemsMap, bucket);
      this.itemsMap[bucket] = source ? source.slice() : [];
      this.ownedLists.add(bucket);
      this.changed = true;
    }
    return this.itemsMap[bucket];
  }

  ensureBucket(bucket: string): void {
    if (this.read(bucket) === undefined) this.list(bucket);
  }

  /** Adds an item after the bucket's items but before its pending prompts. */
  append(bucket: string, item: ChatItem): void {
    this.fresh.add(item);
    const list = this.list(bucket);
    list.splice(pendingStart(list), 0, item);
  }

  /** The item at `index` of the bucket, writable (copied once per batch, inner record too). */
  touch<T extends ChatItem>(bucket: string, index: number): T {
    const list = this.list(bucket);
    const item = list[index];
    if (this.fresh.has(item)) return item as T;
    const copy = cloneItem(item);
    this.fresh.add(copy);
    list[index] = copy;
    this.changed = true;
    return copy as T;
  }

  setRunning(bucket: string, running: boolean): void {
    const current = entry(this.runningMap ?? this.base.runningBySession, bucket);
    if (current === running) return;
    if (!this.runningMap) this.runningMap = keyed(this.base.runningBySession);
    this.runningMap[bucket] = running;
    this.changed = true;
  }

  /** The turn under way in the bucket, if any. */
  openTurn(bucket: string): OpenTurn | undefined {
    return entry(this.openMap ?? this.base.openTurns, bucket);
  }

  setOpenTurn(bucket: string, turn: OpenTurn | undefined): void {
    if (turn === undefined && this.openTurn(bucket) === undefined) return;
    if (!this.openMap) this.openMap = keyed(this.base.openTurns);
    if (turn === undefined) delete this.openMap[bucket];
    else this.openMap[bucket] = turn;
    this.changed = true;
  }

  /**
   * Running and queued follow from the open turn and this page's prompts
   * still waiting (`always`: the flag is written even where none was).
   */
  settle(bucket: string, always: boolean): void {
    const items = this.read(bucket) ?? [];
    const running = runsHere(items, this.openTurn(bucket));
    const current = entry(this.runningMap ?? this.base.runningBySession, bucket);
    if (always || running || current !== undefined) this.setRunning(bucket, running);
    const queued = awaitsTurn(items);
    const meta = entry(this.metaMap ?? this.base.sessionMeta, bucket);
    if (always || (meta?.queued ?? false) !== queued) this.meta(bucket).queued = queued;
  }

  /** The bucket's run data, writable (`EMPTY_RUN_META` copied when missing). */
  meta(bucket: string): SessionRunMeta {
    if (!this.metaMap) this.metaMap = keyed(this.base.sessionMeta);
    if (!this.ownedMeta.has(bucket)) {
      const source = entry(this.metaMap, bucket) ?? EMPTY_RUN_META;
      this.metaMap[bucket] = { ...source, tokens: { ...source.tokens } };
      this.ownedMeta.add(bucket);
      this.changed = true;
    }
    return this.metaMap[bucket];
  }

  approvals(): ApprovalState[] {
    if (!this.approvalList) {
      this.approvalList = this.base.approvals.slice();
      this.changed = true;
    }
    return this.approvalList;
  }

  setStats(stats: TurnStats): void {
    this.stats = stats;
    this.changed = true;
  }

  finish(): S {
    if (!this.changed && this.idSeq === this.base.idSeq) return this.base;
    return {
      ...this.base,
      itemsBySession: this.itemsMap ?? this.base.itemsBySession,
      runningBySession: this.runningMap ?? this.base.runningBySession,
      openTurns: this.openMap ?? this.base.openTurns,
      sessionMeta: this.metaMap ?? this.base.sessionMeta,
      stats: this.stats,
      approvals: this.approvalList ?? this.base.approvals,
      idSeq: this.idSeq,
    };
  }
}

function cloneItem(item: ChatItem): ChatItem {
  switch (item.kind) {
    case 'tool':
      return { ...item, card: { ...item.card } };
    case 'plan':
      return { ...item, plan: { ...item.plan, steps: item.plan.steps.slice() } };
    case 'badge':
      return { ...item, badge: { ...item.badge } };
    case 'skill':
      return { ...item, skill: { ...item.skill } };
    default:
      return { ...item };
  }
}

// ---------------------------------------------------------------- the fold

type Ev = Record<string, unknown> & KernelEvent;

function applyEvent(d: Draft<ConversationState>, event: Ev, now: number): void {
  const kind = event.kind;
  if (!isKnownEvent(event)) return;
  const bucket = bucketOf(event);
  if (kind === 'approval_request') {
    const callId = text(event.call_id);
    const tool = text(event.tool);
    const argsPreview = text(event.args_preview);
    const approvals = d.approvals();
    for (let i = approvals.length - 1; i >= 0; i -= 1) {
      if (approvals[i].call_id === callId) approvals.splice(i, 1);
    }
    const approval: ApprovalState = {
      call_id: callId,
      tool,
      args_preview: argsPreview,
      reason: text(event.reason),
      ts: now,
      risk: assessRisk(tool, argsPreview),
    };
    if (event.session_id != null) approval.session_id = event.session_id;
    approvals.push(approval);
    return;
  }

  d.ensureBucket(bucket);
  const turnId = typeof event.turn_id === 'string' && event.turn_id !== '' ? event.turn_id : undefined;
  // Any event of a turn that a waiting prompt of this page names shows that
  // turn started, though its `turn_start` was lost (a stream that opened again).
  if (turnId !== undefined && kind !== 'turn_start' && kind !== 'turn_end' && kind !== 'error') {
    startNamedTurn(d, bucket, turnId);
  }
  const items = d.read(bucket)!;
  // Prompts still waiting for their turn stand after everything a running
  // turn adds, so "the last item" is the last one before them.
  const lastIndex = pendingStart(items) - 1;
  const last: ChatItem | undefined = items[lastIndex];
  /** The last item is this turn's answer, still streaming (an untagged one on either side counts). */
  const lastStreams =
    last?.kind === 'assistant' &&
    last.streaming &&
    (turnId === undefined || last.turnId === undefined || last.turnId === turnId);

  switch (kind) {
    case 'status': {
      if (last?.kind === 'status') {
        d.touch<Extract<ChatItem, { kind: 'status' }>>(bucket, lastIndex).text = text(event.text);
      } else {
        d.append(bucket, { id: d.nextId(now), ts: now, kind: 'status', text: text(event.text) });
      }
      return;
    }
    case 'turn_start': {
      const meta = d.meta(bucket);
      if (meta.startedAt === null) meta.startedAt = now;
      if (last?.kind === 'status') d.list(bucket).splice(lastIndex, 1);
      // One turn runs at a time in a session: one that starts ends any other's answer.
      finishAnswers(d, bucket, (item) => item.turnId !== undefined && item.turnId !== turnId);
      const open = d.openTurn(bucket);
      if (turnId !== undefined && (open?.turnId === turnId || startedPromptOf(d.read(bucket)!, turnId))) return;
      const said = text(event.text);
      const mine = startPrompt(d, bucket, turnId, said, true);
      if (!mine && said !== '') {
        // Another writer's turn: its prompt shows where the turn started.
        d.append(bucket, {
          id: d.nextId(now),
          ts: now,
          kind: 'user',
          text: said,
          from: 'other',
          ...(turnId !== undefined ? { turnId } : {}),
        });
      }
      d.setOpenTurn(bucket, { ...(turnId !== undefined ? { turnId } : {}), mine });
      d.settle(bucket, false);
      return;
    }
    case 'assistant_delta': {
      const index = lastStreams ? lastIndex : turnId !== undefined ? openAnswerOf(items, lastIndex, turnId) : -1;
      if (index >= 0) {
        const item = d.touch<Extract<ChatItem, { kind: 'assistant' }>>(bucket, index);
        item.text += text(event.text);
        item.turnId ??= turnId;
      } else if (turnId === undefined || !readBackOf(items, lastIndex, turnId)) {
        d.append(bucket, {
          id: d.nextId(now),
          ts: now,
          kind: 'assistant',
          text: text(event.text),
          streaming: true,
          ...(turnId !== undefined ? { turnId } : {}),
        });
      }
      return;
    }
    case 'assistant_message': {
      const said = text(event.text);
      // A late answer of a turn that other items followed still lands on its
      // own item, and so does one whose item a history read already finished.
      let index = lastStreams ? lastIndex : turnId !== undefined ? streamingOf(items, turnId) : -1;
      if (index < 0 && turnId !== undefined) index = finishedAnswerOf(items, lastIndex, turnId, said);
      if (index >= 0) {
        const shown = items[index] as Extract<ChatItem, { kind: 'assistant' }>;
        if (
          !shown.streaming &&
          !shown.readBack &&
          shown.text === said &&
          (shown.turnId !== undefined || turnId === undefined)
        ) {
          return;
        }
        const item = d.touch<Extract<ChatItem, { kind: 'assistant' }>>(bucket, index);
        item.text = said;
        item.streaming = false;
        item.turnId ??= turnId;
        // Its own message has come: pieces after it begin another answer.
        delete item.readBack;
      } else {
        d.append(bucket, {
          id: d.nextId(now),
          ts: now,
          kind: 'assistant',
          text: said,
          streaming: false,
          ...(turnId !== undefined ? { turnId } : {}),
        });
      }
      return;
    }
    case 'tool_call_start': {
      d.append(bucket, {
        id: d.nextId(now),
        ts: now,
        kind: 'tool',
        card: {
          call_id: text(event.call_id),
          tool: text(event.tool),
          args_preview: text(event.args_preview),
          status: 'running',
          result_preview: '',
          duration_ms: null,
          expanded: false,
        },
      });
      return;
    }
    case 'tool_call_end': {
      const callId = text(event.call_id);
      for (let i = lastIndex; i >= 0; i -= 1) {
        const item = items[i];
        if (item.kind !== 'tool' || item.card.call_id !== callId) continue;
        const card = d.touch<Extract<ChatItem, { kind: 'tool' }>>(bucket, i).card;
        const ok = event.ok === true;
        card.status = ok ? 'ok' : 'failed';
        card.result_preview = text(event.result_preview);
        card.duration_ms = finiteOr(event.duration_ms, null);
        if (!ok) card.expanded = true;
        return;
      }
      return;
    }
    case 'memory_written': {
      const id = d.nextId(now);
      d.append(bucket, {
        id,
        ts: now,
        kind: 'badge',
        badge: {
          key: d.nextId(now),
          memId: finiteOr(event.id, 0),
          type: text(event.type),
          summary: text(event.summary),
        },
      });
      return;
    }
    case 'skill_applied': {
      const id = d.nextId(now);
      d.append(bucket, {
        id,
        ts: now,
        kind: 'skill',
        skill: {
          key: d.nextId(now),
          skillId: text(event.skill_id),
          skillName: text(event.skill_name),
          turnId: text(event.turn_id),
        },
      });
      return;
    }
    case 'plan_update': {
      applyPlan(d, bucket, event, now);
      return;
    }
    case 'turn_end': {
      const planTurn = text(event.turn_id);
      const usage = usageOf(event.usage);
      const cost = finiteOr(event.cost_usd, null);
      const duration = finiteOr(event.duration_ms, null);
      d.setStats({
        usage,
        costUsd: cost,
        durationMs: duration,
        turnId: typeof event.turn_id === 'string' ? event.turn_id : null,
      });
      const meta = d.meta(bucket);
      meta.costUsd += cost ?? 0;
      meta.durationMs += duration ?? 0;
      meta.turns += 1;
      meta.tokens.input_tokens += finiteOr(usage?.input_tokens, 0);
      meta.tokens.output_tokens += finiteOr(usage?.output_tokens, 0);
      endTurn(d, bucket, turnId, lastStreams ? lastIndex : -1);
      const current = d.read(bucket)!;
      for (let i = 0; i < current.length; i += 1) {
        const item = current[i];
        if (item.kind !== 'plan' || item.plan.turnId !== planTurn) continue;
        if (item.plan.steps.every((step) => step.done)) continue;
        const plan = d.touch<Extract<ChatItem, { kind: 'plan' }>>(bucket, i).plan;
        plan.steps = plan.steps.map((step) => (step.done ? step : { text: step.text, done: true }));
      }
      return;
    }
    case 'error': {
      endTurn(d, bucket, turnId, lastStreams ? lastIndex : -1);
      d.append(bucket, { id: d.nextId(now), ts: now, kind: 'error', message: text(event.message) });
      return;
    }
  }
}

/** The index of the last answer of `turnId` still streaming, or -1. */
function streamingOf(items: readonly ChatItem[], turnId: string): number {
  for (let i = items.length - 1; i >= 0; i -= 1) {
    const item = items[i];
    if (item.kind === 'assistant' && item.streaming && item.turnId === turnId) return i;
  }
  return -1;
}

/**
 * The turn's answer still open for more text: its streaming item, when only
 * items other than tool cards followed it (a prompt refused meanwhile, a
 * status); after a tool card the answer goes on in a new item.
 */
function openAnswerOf(items: readonly ChatItem[], lastIndex: number, turnId: string): number {
  for (let i = lastIndex; i >= 0; i -= 1) {
    const item = items[i];
    if (item.kind === 'tool') return -1;
    if (item.kind === 'assistant' && item.streaming && item.turnId === turnId) return i;
  }
  return -1;
}

/**
 * Whether the turn's latest answer was finished by a history read before its
 * own message came: a piece of it then is already in that answer's text.
 */
function readBackOf(items: readonly ChatItem[], lastIndex: number, turnId: string): boolean {
  for (let i = lastIndex; i >= 0; i -= 1) {
    const item = items[i];
    if (item.kind === 'user') return false;
    if (item.kind === 'assistant' && item.turnId === turnId) return item.readBack === true;
  }
  return false;
}

/** Every streaming answer that `which` picks stops streaming. */
function finishAnswers(
  d: Draft<ConversationState>,
  bucket: string,
  which: (item: Extract<ChatItem, { kind: 'assistant' }>) => boolean,
): void {
  const items = d.read(bucket)!;
  for (let i = 0; i < items.length; i += 1) {
    const item = items[i];
    if (item.kind === 'assistant' && item.streaming && which(item)) {
      d.touch<Extract<ChatItem, { kind: 'assistant' }>>(bucket, i).streaming = false;
    }
  }
}

/** Whether a prompt whose turn started (this page's or another writer's) names `turnId`. */
function startedPromptOf(items: readonly ChatItem[], turnId: string): boolean {
  for (let i = pendingStart(items) - 1; i >= 0; i -= 1) {
    const item = items[i];
    if (item.kind === 'user' && item.turnId === turnId) return true;
  }
  return false;
}

/**
 * The finished answer of `turnId` that shows `said` already (white space
 * aside): one that a history read completed before the turn's own
 * `assistant_message` came. Only the items since the last prompt are looked
 * at; an untagged answer there (made from history) counts too.
 */
function finishedAnswerOf(items: readonly ChatItem[], lastIndex: number, turnId: string, said: string): number {
  let wanted: string | null = null;
  for (let i = lastIndex; i >= 0; i -= 1) {
    const item = items[i];
    if (item.kind === 'user') return -1;
    if (item.kind !== 'assistant' || item.streaming) continue;
    if (item.turnId !== undefined && item.turnId !== turnId) continue;
    if (item.text === said) return i;
    wanted ??= normText(said);
    if (normText(item.text) === wanted) return i;
  }
  return -1;
}

/**
 * The prompt of a turn that starts (or ends without having been seen to
 * start) leaves the pending prompts and takes its place after the items
 * before them; answers whether a prompt of this page was found. It is the
 * prompt named with that turn id; else, only for a turn that starts
 * (`strict`), the oldest one sent whose turn is not known yet, since a
 * session runs this page's prompts in the order sent: when the kernel says
 * the turn's prompt text, it must be that prompt's. A turn that no prompt of
 * this page names is another writer's.
 */
function startPrompt(
  d: Draft<ConversationState>,
  bucket: string,
  turnId: string | undefined,
  said: string,
  strict: boolean,
): boolean {
  const items = d.read(bucket)!;
  const from = pendingStart(items);
  let index = -1;
  if (turnId !== undefined) {
    for (let i = from; i < items.length && index < 0; i += 1) if ((items[i] as UserItem).turnId === turnId) index = i;
  }
  if (index < 0 && strict) {
    let oldest = -1;
    for (let i = from; i < items.length && oldest < 0; i += 1) if ((items[i] as UserItem).pending !== 'waiting') oldest = i;
    const candidate = items[oldest] as UserItem | undefined;
    if (
      candidate !== undefined &&
      (turnId === undefined || candidate.turnId === undefined) &&
      (said === '' || normText(said) === normText(candidate.text))
    ) {
      index = oldest;
    }
  }
  if (index < 0) return false;
  const list = d.list(bucket);
  const [prompt] = list.splice(index, 1);
  const started = { ...prompt } as UserItem;
  delete started.pending;
  if (turnId !== undefined) started.turnId = turnId;
  d.append(bucket, started);
  return true;
}

/** A waiting prompt of this page named `turnId` starts, with its turn. */
function startNamedTurn(d: Draft<ConversationState>, bucket: string, turnId: string): void {
  const items = d.read(bucket)!;
  if (pendingStart(items) === items.length || d.openTurn(bucket)?.turnId === turnId) return;
  if (!startPrompt(d, bucket, turnId, '', false)) return;
  finishAnswers(d, bucket, (item) => item.turnId !== undefined && item.turnId !== turnId);
  d.setOpenTurn(bucket, { turnId, mine: true });
  d.settle(bucket, false);
}

/**
 * A turn's closing event: its answers stop streaming (and the last item's,
 * when `lastIndex` names it), its prompt leaves the pending ones if it never
 * started here, the turn is no longer open, and running and queued follow
 * from the prompts of this page still waiting.
 */
function endTurn(
  d: Draft<ConversationState>,
  bucket: string,
  turnId: string | undefined,
  lastIndex: number,
): void {
  if (lastIndex >= 0) d.touch<Extract<ChatItem, { kind: 'assistant' }>>(bucket, lastIndex).streaming = false;
  if (turnId !== undefined) finishAnswers(d, bucket, (item) => item.turnId === turnId);
  startPrompt(d, bucket, turnId, '', false);
  const open = d.openTurn(bucket);
  if (open !== undefined && (turnId === undefined || open.turnId === undefined || open.turnId === turnId)) {
    d.setOpenTurn(bucket, undefined);
  }
  d.settle(bucket, true);
}

function applyPlan(d: Draft<ConversationState>, bucket: string, event: Ev, now: number): void {
  // A plan without a list of steps carries nothing to show.
  if (!Array.isArray(event.steps)) return;
  const turnId = text(event.turn_id);
  const items = d.read(bucket)!;
  const index = items.findIndex((item) => item.kind === 'plan' && item.plan.turnId === turnId);
  const oldSteps = index >= 0 ? (items[index] as Extract<ChatItem, { kind: 'plan' }>).plan.steps : [];
  const steps: PlanStepData[] = event.steps.map((raw, i) => {
    const stepText = text(raw);
    const old = oldSteps[i];
    return { text: stepText, done: old !== undefined && old.text === stepText && old.done };
  });
  if (index >= 0) {
    d.touch<Extract<ChatItem, { kind: 'plan' }>>(bucket, index).plan.steps = steps;
  } else {
    const id = d.nextId(now);
    d.append(bucket, {
      id,
      ts: now,
      kind: 'plan',
      plan: { key: d.nextId(now), turnId, steps, collapsed: false },
    });
  }
}

/** Folds a batch of received events, in order, into the state. */
export function foldEvents<S extends ConversationState>(state: S, batch: readonly ReceivedEvent[]): S {
  const draft = new Draft(state);
  for (const { event, at } of batch) applyEvent(draft, event as Ev, at);
  return draft.finish();
}

/** Folds one event received at `now`. */
export function foldEvent<S extends ConversationState>(state: S, event: KernelEvent, now: number): S {
  return foldEvents(state, [{ event, at: now }]);
}
