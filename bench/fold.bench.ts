// Folding a long streamed answer into a session that already holds 1,000
// items, against JSON.parse of the same event texts, measured in the same run.
// Prints ratios; the budget is 5x.
//
// And reading a long session's history back (a session opened again, a
// stream that opened again): 100 turns with answers of 20 KB merged into the
// transcript that already shows them, against JSON.parse of the same answer
// of `session/history`. Nothing is new, so nothing may change; the budget is
// 20 ms, printed as met or not beside the ratio.
import { describe, expect, it } from 'vitest';
import type { HistoryMessage, KernelEvent } from '@tidewright/shared/types';
import { INITIAL_CONVERSATION, type ChatItem, type ConversationState } from '../desktop/src/state/conversation-types';
import { foldEvents, type ReceivedEvent } from '../desktop/src/state/fold';
import { mergeHistory } from '../desktop/src/state/history-merge';

const EVENTS = 20_000;
const EXISTING = 1_000;
const BUDGET = 5;
const ROUNDS = 7;

function texts(): string[] {
  const out: string[] = [];
  for (let i = 0; i < EVENTS; i += 1) {
    out.push(JSON.stringify({ kind: 'assistant_delta', session_id: 'bench', text: `piece ${i} of the answer ` }));
  }
  return out;
}

function startState(): ConversationState {
  const items: ChatItem[] = [];
  for (let i = 0; i < EXISTING; i += 1) {
    items.push(
      i % 2 === 0
        ? { id: `h-${i}`, ts: i, kind: 'user', text: `question ${i}` }
        : { id: `h-${i}`, ts: i, kind: 'assistant', text: `answer ${i}`, streaming: false },
    );
  }
  return { ...INITIAL_CONVERSATION, itemsBySession: { bench: items } };
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function time(run: () => void): number {
  const samples: number[] = [];
  for (let round = 0; round < ROUNDS; round += 1) {
    const start = performance.now();
    run();
    samples.push(performance.now() - start);
  }
  return median(samples);
}

function foldInFrames(state: ConversationState, events: ReceivedEvent[], perFrame: number): ConversationState {
  let next = state;
  for (let i = 0; i < events.length; i += perFrame) next = foldEvents(next, events.slice(i, i + perFrame));
  return next;
}

describe('event fold benchmark', () => {
  it('folds 20,000 answer pieces within budget of JSON.parse', () => {
    const raw = texts();
    const events: ReceivedEvent[] = raw.map((text, i) => ({ event: JSON.parse(text) as KernelEvent, at: i }));
    const state = startState();
    let sink = 0;

    const parse = time(() => {
      for (const text of raw) sink += (JSON.parse(text) as { text: string }).text.length;
    });
    const together = time(() => {
      sink += foldEvents(state, events).itemsBySession.bench.length;
    });
    const frames = time(() => {
      sink += foldInFrames(state, events, 64).itemsBySession.bench.length;
    });
    const single = time(() => {
      sink += foldInFrames(state, events, 1).itemsBySession.bench.length;
    });

    const result = foldEvents(state, events).itemsBySession.bench;
    expect(result).toHaveLength(EXISTING + 1);
    expect(sink).toBeGreaterThan(0);

    const line = (name: string, ms: number) =>
      `  ${name.padEnd(44)} ${(ms / parse).toFixed(2)}x JSON.parse${ms / parse <= BUDGET ? '' : '  (over the 5x budget)'}`;
    console.log(
      [
        `event fold: ${EVENTS} assistant_delta events into a session of ${EXISTING} items`,
        `  baseline JSON.parse of the same texts       1.00x`,
        line('one batch (all arrived within one frame)', together),
        line('frames of 64 events', frames),
        line('one event per update (no batching)', single),
      ].join('\n'),
    );
  });
});

const TURNS = 100;
const ANSWER_BYTES = 20_000;
const MERGE_BUDGET_MS = 20;

/** An answer of about `bytes` characters: Markdown with line ends and runs of blanks, as a model writes. */
function answer(turn: number, bytes: number): string {
  const lines = [`## 任务概览\n\n已收到你的请求：**question ${turn}**。`];
  let length = lines[0].length;
  for (let i = 0; length < bytes; i += 1) {
    const line = `- step ${i} of turn ${turn}:  read \`src/file-${i}.ts\`, then   check the output ${'x'.repeat(i % 40)}\n`;
    lines.push(line);
    length += line.length;
  }
  return lines.join('\n');
}

function historyText(): string {
  const messages: HistoryMessage[] = [];
  for (let turn = 0; turn < TURNS; turn += 1) {
    messages.push({ role: 'user', content: `question ${turn}`, ts: '2026-03-01T10:00:00Z' });
    messages.push({ role: 'assistant', content: answer(turn, ANSWER_BYTES), ts: '2026-03-01T10:00:01Z' });
  }
  return JSON.stringify({ messages });
}

describe('history merge benchmark', () => {
  it('merges 100 turns of 20 KB answers with nothing new within budget, against JSON.parse', () => {
    const raw = historyText();
    const read = () => (JSON.parse(raw) as { messages: HistoryMessage[] }).messages;
    // Each merge gets a read of its own, parsed beforehand: the texts are new
    // strings, as after a real read, and the parse is not counted twice.
    let reads: HistoryMessage[][] = [];
    const refill = () => {
      reads = Array.from({ length: ROUNDS }, read);
    };
    const fresh = () => reads.pop()!;
    // The transcript as the page showed the session live: each turn's status
    // line and tool call between its prompt and its answer.
    const shown: ChatItem[] = [];
    mergeHistory([], read(), 0, 0).items.forEach((item, i) => {
      shown.push(item);
      if (item.kind !== 'user') return;
      shown.push({ id: `s-${i}`, ts: i, kind: 'status', text: '正在撰写答复…' });
      shown.push({
        id: `t-${i}`,
        ts: i,
        kind: 'tool',
        card: { call_id: `c-${i}`, tool: 'read_file', args_preview: '{}', status: 'ok', result_preview: 'ok', duration_ms: 5, expanded: false },
      });
    });
    // The last answer was cut mid-stream (a stream that dropped): the merge completes it.
    const cut = shown.slice();
    const last = cut[cut.length - 1] as Extract<ChatItem, { kind: 'assistant' }>;
    cut[cut.length - 1] = { ...last, text: last.text.slice(0, 500), streaming: true };
    let sink = 0;

    const parse = time(() => {
      sink += read().length;
    });
    refill();
    const same = time(() => {
      sink += mergeHistory(shown, fresh(), 400, 1).items.length;
    });
    refill();
    const completing = time(() => {
      sink += mergeHistory(cut, fresh(), 400, 1).items.length;
    });

    const again = mergeHistory(shown, read(), 400, 1);
    expect(again.items).toBe(shown);
    expect(again.idSeq).toBe(400);
    const completed = mergeHistory(cut, read(), 400, 1).items;
    expect(completed).toHaveLength(shown.length);
    expect(completed[completed.length - 1]).toMatchObject({ streaming: false, text: last.text });
    expect(completed.slice(0, -1).every((item, i) => item === cut[i])).toBe(true);
    expect(sink).toBeGreaterThan(0);

    const kb = Math.round(raw.length / 1024);
    if (process.env.BENCH_MS) console.log({ parse, same, completing });
    console.log(
      [
        `history merge: ${TURNS} turns, answers of ${ANSWER_BYTES / 1000} KB (${kb} KB of JSON), into the transcript that shows them`,
        `  baseline JSON.parse of the same history      1.00x`,
        `  nothing new (the same list back)             ${(same / parse).toFixed(2)}x JSON.parse` +
          (same <= MERGE_BUDGET_MS ? `  (within the ${MERGE_BUDGET_MS} ms budget)` : `  (over the ${MERGE_BUDGET_MS} ms budget)`),
        `  the last answer cut mid-stream, completed    ${(completing / parse).toFixed(2)}x JSON.parse`,
      ].join('\n'),
    );
  });
});
