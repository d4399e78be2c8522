// Merging a session's history (its prompts and finished answers as the kernel
// keeps them) into a transcript that may already hold items: live events that
// came before the history (a page loaded mid-turn, a round-table member, a
// turn sent by another client), or an earlier load of the same history.
import type { HistoryMessage } from '@tidewright/shared/types';
import { itemId, type ChatItem } from './conversation-types';

/** The transcript items a history message can stand for. */
type Spoken = Extract<ChatItem, { kind: 'user' | 'assistant' | 'status' }>;

interface Heard {
  kind: Spoken['kind'];
  text: string;
  ts: unknown;
}

export interface MergedHistory {
  /** The merged transcript; the same list when nothing changed. */
  items: ChatItem[];
  /** The id counter after the items that the merge made. */
  idSeq: number;
  /** The history ends with an answer that no later prompt of the transcript follows. */
  ended: boolean;
}

function isSpoken(item: ChatItem): item is Spoken {
  return item.kind === 'user' || item.kind === 'assistant' || item.kind === 'status';
}

function heard(message: HistoryMessage): Heard {
  const { role, content } = message;
  return {
    kind: role === 'user' ? 'user' : role === 'assistant' ? 'assistant' : 'status',
    text: typeof content === 'string' ? content : String(content ?? ''),
    ts: message.ts,
  };
}

/** A history time as milliseconds; unreadable times and the epoch itself give `now`. */
function historyTime(ts: unknown, now: number): number {
  if (typeof ts !== 'string' && typeof ts !== 'number') return now;
  const ms = new Date(ts).getTime();
  return Number.isFinite(ms) && ms !== 0 ? ms : now;
}

function toItem(message: Heard, id: string, now: number): Spoken {
  const ts = historyTime(message.ts, now);
  return message.kind === 'assistant'
    ? { id, ts, kind: 'assistant', text: message.text, streaming: false }
    : { id, ts, kind: message.kind, text: message.text };
}

/** Text compared with white space runs made one blank and the ends trimmed. */
function norm(text: string): string {
  return text.replace(/\s+/g, ' ').trim();
}

/** A live answer that is the stored one, or a beginning of it (white space aside). */
function begins(live: string, stored: string): boolean {
  const a = norm(live);
  return a !== '' && norm(stored).startsWith(a);
}

/**
 * Whether a transcript item shows a history message, white space aside (the
 * kernel may keep a text trimmed or with another line end). An answer still
 * streaming shows the finished answer that it begins, and only the history's
 * last message can be that: an earlier answer with the same opening is another
 * turn's (answers of earlier turns pair by turn and position afterwards).
 */
function shows(item: Spoken, message: Heard, isLast: boolean): boolean {
  if (item.kind !== message.kind) return false;
  if (item.kind === 'assistant' && item.streaming) return isLast && begins(item.text, message.text);
  return norm(item.text) === norm(message.text);
}

/**
 * Answers the prompt pairs left unpaired, turn by turn (the messages after a
 * paired prompt up to the next one): a live answer that begins an answer
 * already paired in its turn is a fragment of it and goes; the others pair
 * with the turn's unpaired stored answers by position and take their text,
 * so the stored answer shows once rather than beside a different live copy.
 */
function pairByTurn(
  spoken: readonly Spoken[],
  messages: readonly Heard[],
  pairs: ReadonlyArray<[number, number]>,
): { replaced: Map<number, number>; consumed: Set<number>; dropped: Set<number> } {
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
      if (messages[j].kind === 'user') turn = k;
      pairedStored.add(j);
      k += 1;
    }
    storedTurn[j] = turn;
  }
  const turns = new Map<number, { live: number[]; stored: number[]; shown: string[] }>();
  const of = (t: number) => {
    let entry = turns.get(t);
    if (!entry) turns.set(t, (entry = { live: [], stored: [], shown: [] }));
    return entry;
  };
  spoken.forEach((item, i) => {
    if (item.kind !== 'assistant' || liveTurn[i] < 0 || pairedLive.has(i)) return;
    of(liveTurn[i]).live.push(i);
  });
  messages.forEach((message, j) => {
    if (message.kind !== 'assistant' || storedTurn[j] < 0) return;
    if (pairedStored.has(j)) of(storedTurn[j]).shown.push(message.text);
    else of(storedTurn[j]).stored.push(j);
  });
  for (const { live, stored, shown } of turns.values()) {
    const rest = live.filter((i) => {
      if (!shown.some((text) => begins(spoken[i].text, text))) return true;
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
 * The longest run of (transcript item, history message) pairs that show each
 * other, both in order: a longest common subsequence, as index pairs.
 */
function pairUp(spoken: readonly Spoken[], messages: readonly Heard[]): Array<[number, number]> {
  const n = spoken.length;
  const m = messages.length;
  const width = m + 1;
  // best[i * width + j]: pairs to be had from spoken[i..] and messages[j..].
  const best = new Uint32Array((n + 1) * width);
  const match = (i: number, j: number) => shows(spoken[i], messages[j], j === m - 1);
  for (let i = n - 1; i >= 0; i -= 1) {
    for (let j = m - 1; j >= 0; j -= 1) {
      best[i * width + j] = match(i, j)
        ? best[(i + 1) * width + j + 1] + 1
        : Math.max(best[(i + 1) * width + j], best[i * width + j + 1]);
    }
  }
  const pairs: Array<[number, number]> = [];
  let i = 0;
  let j = 0;
  while (i < n && j < m) {
    if (match(i, j) && best[i * width + j] === best[(i + 1) * width + j + 1] + 1) {
      pairs.push([i, j]);
      i += 1;
      j += 1;
    } else if (best[(i + 1) * width + j] >= best[i * width + j + 1]) {
      i += 1;
    } else {
      j += 1;
    }
  }
  return pairs;
}

/**
 * The transcript with the history merged in, nothing twice:
 * - messages that a transcript item already shows stay that item (an answer
 *   still streaming takes the finished text and stops streaming);
 * - messages before the first such pair are earlier history and go first;
 * - any other message goes right before the item of the next pair, or at the
 *   end after the last pair, so an answer follows its turn's tool calls.
 */
export function mergeHistory(
  items: readonly ChatItem[],
  history: readonly HistoryMessage[],
  idSeq: number,
  now: number,
): MergedHistory {
  const messages = history.map(heard);
  const at: number[] = [];
  const spoken: Spoken[] = [];
  items.forEach((item, index) => {
    if (!isSpoken(item)) return;
    at.push(index);
    spoken.push(item);
  });
  const pairs = pairUp(spoken, messages);
  const { replaced, consumed, dropped } = pairByTurn(spoken, messages, pairs);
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
      if (item.streaming || item.text !== messages[hj].text) {
        out.push({ ...item, text: messages[hj].text, streaming: false });
        changed = true;
        return;
      }
    }
    out.push(item);
  };

  const firstPaired = pairs.length > 0 ? pairs[0][1] : messages.length;
  for (let j = 0; j < firstPaired; j += 1) add(j);
  let next = 0;
  pairs.forEach(([si, hj], k) => {
    while (next < at[si]) keep(next++);
    if (k > 0) for (let j = pairs[k - 1][1] + 1; j < hj; j += 1) add(j);
    const item = items[next++];
    if (hj === messages.length - 1) lastAt = out.length;
    if (item.kind === 'assistant' && item.streaming) {
      out.push({ ...item, text: messages[hj].text, streaming: false });
      changed = true;
    } else if (item.kind === 'user' && item.pending !== undefined) {
      // The kernel keeps the prompt: its turn has started.
      const { pending: _, ...started } = item;
      out.push(started);
      changed = true;
    } else {
      out.push(item);
    }
  });
  // Stored messages after the last pair go before this page's prompts still
  // waiting for their turns, which stay last.
  const tail: number[] = [];
  while (next < items.length) tail.push(next++);
  const pendingFrom = tail.findIndex((index) => {
    const item = items[index];
    return item.kind === 'user' && item.pending !== undefined;
  });
  const before = pendingFrom < 0 ? tail : tail.slice(0, pendingFrom);
  const after = pendingFrom < 0 ? [] : tail.slice(pendingFrom);
  before.forEach(keep);
  if (pairs.length > 0) {
    for (let j = pairs[pairs.length - 1][1] + 1; j < messages.length; j += 1) add(j);
  }
  after.forEach(keep);

  const last = messages[messages.length - 1];
  const ended =
    last !== undefined &&
    last.kind === 'assistant' &&
    !out.slice(lastAt + 1).some((item) => item.kind === 'user');
  return { items: changed ? out : (items as ChatItem[]), idSeq: seq, ended };
}
