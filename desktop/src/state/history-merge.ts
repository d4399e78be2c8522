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

/**
 * Whether a transcript item shows a history message. Prompts compare without
 * surrounding white space (the kernel keeps them trimmed). An answer still
 * streaming shows the finished answer that it begins, and only the history's
 * last message can be that: an earlier answer with the same opening is another
 * turn's.
 */
function shows(item: Spoken, message: Heard, isLast: boolean): boolean {
  if (item.kind !== message.kind) return false;
  if (item.kind === 'user') return item.text.trim() === message.text.trim();
  if (item.kind === 'assistant' && item.streaming) {
    return isLast && item.text !== '' && message.text.startsWith(item.text);
  }
  return item.text === message.text;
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

  const out: ChatItem[] = [];
  let seq = idSeq;
  let changed = false;
  /** Where in `out` the history's last message stands. */
  let lastAt = -1;
  const add = (j: number) => {
    seq += 1;
    if (j === messages.length - 1) lastAt = out.length;
    out.push(toItem(messages[j], itemId(seq, now), now));
    changed = true;
  };

  const firstPaired = pairs.length > 0 ? pairs[0][1] : messages.length;
  for (let j = 0; j < firstPaired; j += 1) add(j);
  let next = 0;
  pairs.forEach(([si, hj], k) => {
    while (next < at[si]) out.push(items[next++]);
    if (k > 0) for (let j = pairs[k - 1][1] + 1; j < hj; j += 1) add(j);
    const item = items[next++];
    if (hj === messages.length - 1) lastAt = out.length;
    if (item.kind === 'assistant' && item.streaming) {
      out.push({ ...item, text: messages[hj].text, streaming: false });
      changed = true;
    } else {
      out.push(item);
    }
  });
  while (next < items.length) out.push(items[next++]);
  if (pairs.length > 0) {
    for (let j = pairs[pairs.length - 1][1] + 1; j < messages.length; j += 1) add(j);
  }

  const last = messages[messages.length - 1];
  const ended =
    last !== undefined &&
    last.kind === 'assistant' &&
    !out.slice(lastAt + 1).some((item) => item.kind === 'user');
  return { items: changed ? out : (items as ChatItem[]), idSeq: seq, ended };
}
