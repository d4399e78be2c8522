// Merging a session's history (its prompts and finished answers as the kernel
// keeps them) into a transcript that may already hold items: live events that
// came before the history (a page loaded mid-turn, a round-table member, a
// turn sent by another client), or an earlier load of the same history.
//
// Each text is made comparable (white space aside) at most once per merge,
// and only where it differs from its counterpart as it stands; a history that
// adds nothing gives back the very same list.
import type { HistoryMessage } from '@tidewright/shared/types';
import { itemId, normText, pendingStart, type AssistantItem, type ChatItem, type UserItem } from './conversation-types';

/** The transcript items a history message can stand for. */
type Spoken = Extract<ChatItem, { kind: 'user' | 'assistant' | 'status' }>;
type SpokenKind = Spoken['kind'];

export interface MergedHistory {
  /** The merged transcript; the same list when nothing changed. */
  items: ChatItem[];
  /** The id counter after the items that the merge made. */
  idSeq: number;
  /** The history ends with an answer that no later prompt of the transcript follows. */
  ended: boolean;
}

export interface MergeOptions {
  /**
   * The transcript already held the session's history up to its items (an
   * earlier merge, or a session made here): what the history holds beyond
   * them is new, even when nothing in them pairs with it.
   */
  known?: boolean;
}

function isSpoken(item: ChatItem): item is Spoken {
  return item.kind === 'user' || item.kind === 'assistant' || item.kind === 'status';
}

function kindOf(message: HistoryMessage): SpokenKind {
  return message.role === 'user' ? 'user' : message.role === 'assistant' ? 'assistant' : 'status';
}

/** A history time as milliseconds; a text that reads as no date, or as the epoch itself, gives `now`. */
function historyTime(ts: string, now: number): number {
  const ms = new Date(ts).getTime();
  return Number.isFinite(ms) && ms !== 0 ? ms : now;
}

function toItem(message: HistoryMessage, id: string, now: number): Spoken {
  const ts = historyTime(message.ts, now);
  const kind = kindOf(message);
  return kind === 'assistant'
    ? { id, ts, kind, text: message.content, streaming: false }
    : { id, ts, kind, text: message.content };
}

/** Texts made comparable once, on first use. */
function normsOf(texts: readonly string[]): (i: number) => string {
  const cache = new Array<string | undefined>(texts.length);
  return (i) => (cache[i] ??= normText(texts[i]));
}

/** A live answer that is the stored one, or a beginning of it (white space aside). */
function begins(live: string, stored: string): boolean {
  return live !== '' && stored.startsWith(live);
}

/**
 * The transcript's spoken items and the history's messages, with codes that
 * are equal exactly when two texts are equal white space aside.
 */
class Sides {
  readonly liveNorm: (i: number) => string;
  readonly storedNorm: (j: number) => string;
  readonly liveKind: SpokenKind[];
  readonly storedKind: SpokenKind[];
  private liveCode: Int32Array;
  private storedCode: Int32Array;
  /** Streaming live items that begin the history's last message. */
  private beginsLast: Set<number>;

  constructor(
    readonly spoken: readonly Spoken[],
    readonly messages: readonly HistoryMessage[],
  ) {
    this.liveNorm = normsOf(spoken.map((item) => item.text));
    this.storedNorm = normsOf(messages.map((message) => message.content));
    this.liveKind = spoken.map((item) => item.kind);
    this.storedKind = messages.map(kindOf);
    // A text seen before as it stands takes that text's code without being
    // made comparable again: most items show their message word for word.
    const byNorm = new Map<string, number>();
    const byText = new Map<string, number>();
    const code = (raw: string, norm: () => string) => {
      let c = byText.get(raw);
      if (c !== undefined) return c;
      const key = norm();
      c = byNorm.get(key);
      if (c === undefined) byNorm.set(key, (c = byNorm.size));
      byText.set(raw, c);
      return c;
    };
    this.liveCode = Int32Array.from(spoken, (item, i) =>
      item.kind === 'assistant' && item.streaming ? -1 : code(item.text, () => this.liveNorm(i)),
    );
    this.storedCode = Int32Array.from(messages, (message, j) => code(message.content, () => this.storedNorm(j)));
    this.beginsLast = new Set();
    const last = messages.length - 1;
    if (last >= 0 && this.storedKind[last] === 'assistant') {
      spoken.forEach((item, i) => {
        if (item.kind === 'assistant' && item.streaming && begins(this.liveNorm(i), this.storedNorm(last))) {
          this.beginsLast.add(i);
        }
      });
    }
  }

  /** Whether the item shows the message word for word, white space aside (an answer still streaming never does). */
  shows(i: number, j: number): boolean {
    const c = this.liveCode[i];
    return c >= 0 && c === this.storedCode[j] && this.liveKind[i] === this.storedKind[j];
  }

  /** Whether the item is an answer still streaming that begins the history's last message. */
  beginsLastMessage(i: number): boolean {
    return this.beginsLast.has(i);
  }
}

/**
 * An answer still streaming shows the finished answer that it begins, when
 * that is the history's last message and belongs to the same turn: after the
 * last pair and with no stored prompt between (answers often open alike, so
 * an answer of a later turn, or of an earlier one, is not taken for it). When
 * nothing pairs (a page loaded mid-turn), the turn's prompt may be stored
 * before it. Answers of earlier turns pair by turn and position afterwards.
 */
function pairStreaming(sides: Sides, pairs: Array<[number, number]>): void {
  const last = sides.messages.length - 1;
  if (last < 0 || sides.storedKind[last] !== 'assistant') return;
  const lastPair = pairs[pairs.length - 1];
  if (lastPair !== undefined) {
    if (lastPair[1] >= last) return;
    for (let j = lastPair[1] + 1; j < last; j += 1) if (sides.storedKind[j] === 'user') return;
  }
  const from = lastPair !== undefined ? lastPair[0] + 1 : 0;
  for (let i = sides.spoken.length - 1; i >= from; i -= 1) {
    if (sides.beginsLastMessage(i)) {
      pairs.push([i, last]);
      return;
    }
  }
}

/**
 * The longest run of (transcript item, history message) pairs that show each
 * other, both in order (a longest common subsequence, as index pairs). Of
 * runs as long, the one that pairs the transcript's items with the latest
 * messages: live items are newer than the history's earlier repeats.
 */
function pairUp(sides: Sides): Array<[number, number]> {
  const n = sides.spoken.length;
  const m = sides.messages.length;
  const width = m + 1;
  // best[i * width + j]: pairs to be had from spoken[..i) and messages[..j).
  const best = new Uint32Array((n + 1) * width);
  for (let i = 1; i <= n; i += 1) {
    for (let j = 1; j <= m; j += 1) {
      best[i * width + j] = sides.shows(i - 1, j - 1)
        ? best[(i - 1) * width + j - 1] + 1
        : Math.max(best[(i - 1) * width + j], best[i * width + j - 1]);
    }
  }
  const pairs: Array<[number, number]> = [];
  let i = n;
  let j = m;
  while (i > 0 && j > 0) {
    if (sides.shows(i - 1, j - 1) && best[i * width + j] === best[(i - 1) * width + j - 1] + 1) {
      pairs.push([i - 1, j - 1]);
      i -= 1;
      j -= 1;
    } else if (best[(i - 1) * width + j] >= best[i * width + j - 1]) {
      i -= 1;
    } else {
      j -= 1;
    }
  }
  return pairs.reverse();
}

/**
 * Answers the prompt pairs left unpaired, turn by turn (the messages after a
 * paired prompt up to the next one): a live answer that begins an answer
 * already paired in its turn is a fragment of it and goes; the others pair
 * with the turn's unpaired stored answers by position and take their text,
 * so the stored answer shows once, in the place of the live one.
 */
function pairByTurn(
  sides: Sides,
  pairs: ReadonlyArray<[number, number]>,
): { replaced: Map<number, number>; consumed: Set<number>; dropped: Set<number> } {
  const { spoken, messages } = sides;
  const replaced = new Map<number, number>();
  const consumed = new Set<number>();
  const dropped = new Set<number>();
  const liveTurn = new Array<number>(spoken.length).fill(-1);
  const storedTurn = new Array<number>(messages.length).fill(-1);
  const pairedLive = new Set<number>();
  const pairedStored = new Set<number>();
  let turn = -1;
  let k = 0;
  for (let i = 0; i < spoken.length; i += 1) {
    if (k < pairs.length && pairs[k][0] === i) {
      if (spoken[i].kind === 'user') turn = k;
      pairedLive.add(i);
      k += 1;
    }
    liveTurn[i] = turn;
  }
  turn = -1;
  k = 0;
  for (let j = 0; j < messages.length; j += 1) {
    if (k < pairs.length && pairs[k][1] === j) {
      if (sides.storedKind[j] === 'user') turn = k;
      pairedStored.add(j);
      k += 1;
    }
    storedTurn[j] = turn;
  }
  const turns = new Map<number, { live: number[]; stored: number[]; shown: number[] }>();
  const of = (t: number) => {
    let entry = turns.get(t);
    if (!entry) turns.set(t, (entry = { live: [], stored: [], shown: [] }));
    return entry;
  };
  spoken.forEach((item, i) => {
    if (item.kind !== 'assistant' || liveTurn[i] < 0 || pairedLive.has(i)) return;
    of(liveTurn[i]).live.push(i);
  });
  for (let j = 0; j < messages.length; j += 1) {
    if (sides.storedKind[j] !== 'assistant' || storedTurn[j] < 0) continue;
    if (pairedStored.has(j)) of(storedTurn[j]).shown.push(j);
    else of(storedTurn[j]).stored.push(j);
  }
  for (const { live, stored, shown } of turns.values()) {
    const rest = live.filter((i) => {
      if (!shown.some((j) => begins(sides.liveNorm(i), sides.storedNorm(j)))) return true;
      dropped.add(i);
      return false;
    });
    rest.forEach((i, n) => {
      if (n >= stored.length) return;
      replaced.set(i, stored[n]);
      consumed.add(stored[n]);
    });
  }
  return { replaced, consumed, dropped };
}

/**
 * Where the history's last message stands among the spoken items when they
 * end with exactly the history (every text as stored, nothing streaming;
 * live status lines between are no part of it): then the history adds
 * nothing. -1 otherwise.
 */
function showsWholeHistory(spoken: readonly Spoken[], messages: readonly HistoryMessage[]): number {
  let i = spoken.length - 1;
  let lastAt = -1;
  for (let j = messages.length - 1; j >= 0; i -= 1) {
    if (i < 0) return -1;
    const item = spoken[i];
    const message = messages[j];
    if (item.kind === kindOf(message) && item.text === message.content && !(item.kind === 'assistant' && item.streaming)) {
      if (lastAt < 0) lastAt = i;
      j -= 1;
    } else if (item.kind !== 'status') {
      return -1;
    }
  }
  return lastAt;
}

/**
 * The transcript with the history merged in, nothing twice:
 * - messages that a transcript item already shows stay that item (an answer
 *   still streaming takes the finished text and stops streaming);
 * - messages before the first such pair are earlier history and go first;
 * - any other message goes right before the item of the next pair, or at the
 *   end after the last pair, so an answer follows its turn's tool calls;
 * - this page's prompts still waiting for their turns take no part in the
 *   pairing: afterwards each is matched, in the order sent, to a stored
 *   prompt after the last pair (on a first read, only to the prompts that no
 *   answer follows yet). One whose turn has an answer takes its place; one
 *   whose turn shows nothing yet stays waiting, last, and its stored prompt
 *   is not shown a second time.
 */
export function mergeHistory(
  items: readonly ChatItem[],
  history: readonly HistoryMessage[],
  idSeq: number,
  now: number,
  options: MergeOptions = {},
): MergedHistory {
  const messages = history;
  const settledEnd = pendingStart(items);
  const at: number[] = [];
  const spoken: Spoken[] = [];
  for (let index = 0; index < settledEnd; index += 1) {
    const item = items[index];
    if (!isSpoken(item)) continue;
    at.push(index);
    spoken.push(item);
  }
  const lastMessage = messages[messages.length - 1];
  const endsInAnswer = lastMessage !== undefined && kindOf(lastMessage) === 'assistant';

  const whole = messages.length > 0 ? showsWholeHistory(spoken, messages) : -1;
  if (whole >= 0) {
    // Nothing new: the same list, and the turn ended when no prompt follows its answer.
    const ended = endsInAnswer && !items.slice(at[whole] + 1).some((item) => item.kind === 'user');
    return { items: items as ChatItem[], idSeq, ended };
  }

  const sides = new Sides(spoken, messages);
  const pairs = pairUp(sides);
  pairStreaming(sides, pairs);
  const { replaced, consumed, dropped } = pairByTurn(sides, pairs);
  const spokenAt = new Map<number, number>();
  at.forEach((index, si) => spokenAt.set(index, si));

  const out: ChatItem[] = [];
  let seq = idSeq;
  let changed = false;
  /** Where in `out` the history's last message stands. */
  let lastAt = -1;
  const add = (j: number) => {
    if (consumed.has(j)) return;
    seq += 1;
    if (j === messages.length - 1) lastAt = out.length;
    out.push(toItem(messages[j], itemId(seq, now), now));
    changed = true;
  };
  /** A live item not paired by text: kept, dropped as a fragment, or given its stored text. */
  const keep = (index: number) => {
    const item = items[index];
    const si = spokenAt.get(index);
    if (si !== undefined && dropped.has(si)) {
      changed = true;
      return;
    }
    const hj = si === undefined ? undefined : replaced.get(si);
    if (hj !== undefined && item.kind === 'assistant') {
      if (hj === messages.length - 1) lastAt = out.length;
      if (item.streaming || item.text !== messages[hj].content) {
        // The turn's answer completed in place; it keeps its turn.
        out.push(completed(item, messages[hj].content));
        changed = true;
        return;
      }
    }
    out.push(item);
  };

  // The first message that is new at the end, after everything that pairs.
  let tailFrom: number;
  if (pairs.length > 0) {
    tailFrom = pairs[pairs.length - 1][1] + 1;
    for (let j = 0; j < pairs[0][1]; j += 1) add(j);
  } else if (options.known) {
    tailFrom = 0;
  } else {
    // A first read that nothing pairs with: the history is earlier than the
    // live items. Of its prompts, only those that no answer follows yet can
    // be this page's waiting ones (their turns have just started); a waiting
    // prompt keeps its place and its stored copy is not shown twice.
    let from = messages.length;
    while (from > 0 && kindOf(messages[from - 1]) === 'user') from -= 1;
    for (let index = settledEnd, j = from; index < items.length && j < messages.length; index += 1) {
      const prompt = items[index] as UserItem;
      if (prompt.pending === 'waiting') break;
      const said = normText(prompt.text);
      while (j < messages.length && sides.storedNorm(j) !== said) j += 1;
      if (j < messages.length) consumed.add(j++);
    }
    for (let j = 0; j < messages.length; j += 1) add(j);
    tailFrom = messages.length;
  }
  let next = 0;
  pairs.forEach(([si, hj], k) => {
    while (next < at[si]) keep(next++);
    if (k > 0) for (let j = pairs[k - 1][1] + 1; j < hj; j += 1) add(j);
    const item = items[next++];
    if (hj === messages.length - 1) lastAt = out.length;
    if (item.kind === 'assistant' && item.streaming) {
      out.push(completed(item, messages[hj].content));
      changed = true;
    } else {
      out.push(item);
    }
  });
  while (next < settledEnd) keep(next++);

  // This page's waiting prompts against the stored prompts at the end.
  const waiting: UserItem[] = [];
  let cursor = tailFrom;
  let blocked = false;
  for (let index = settledEnd; index < items.length; index += 1) {
    const prompt = items[index] as UserItem;
    if (blocked || prompt.pending === 'waiting') {
      waiting.push(prompt);
      continue;
    }
    const said = normText(prompt.text);
    let k = cursor;
    while (k < messages.length && (kindOf(messages[k]) !== 'user' || consumed.has(k) || sides.storedNorm(k) !== said)) k += 1;
    if (k === messages.length) {
      // Not stored yet: neither is any prompt sent after it.
      blocked = true;
      waiting.push(prompt);
      continue;
    }
    for (let j = cursor; j < k; j += 1) add(j);
    consumed.add(k);
    cursor = k + 1;
    let answered = false;
    for (let j = k + 1; j < messages.length && !answered; j += 1) answered = kindOf(messages[j]) !== 'user';
    if (!answered) {
      waiting.push(prompt);
      continue;
    }
    // Its turn has started (it has even answered): the prompt takes its place.
    const started = { ...prompt };
    delete started.pending;
    if (k === messages.length - 1) lastAt = out.length;
    out.push(started);
    changed = true;
  }
  for (let j = cursor; j < messages.length; j += 1) add(j);
  out.push(...waiting);

  const ended = endsInAnswer && !out.slice(lastAt + 1).some((item) => item.kind === 'user');
  return { items: changed ? out : (items as ChatItem[]), idSeq: seq, ended };
}

/** An answer given its stored text; one that still streamed is marked as read back. */
function completed(item: AssistantItem, stored: string): AssistantItem {
  return { ...item, text: stored, streaming: false, ...(item.streaming ? { readBack: true as const } : {}) };
}
