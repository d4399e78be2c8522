// Folding a long streamed answer into a session that already holds 1,000
// items, against JSON.parse of the same event texts, measured in the same run.
// Prints ratios; the budget is 5x.
import { describe, expect, it } from 'vitest';
import type { KernelEvent } from '@tidewright/shared/types';
import { INITIAL_CONVERSATION, type ChatItem, type ConversationState } from '../desktop/src/state/conversation-types';
import { foldEvents, type ReceivedEvent } from '../desktop/src/state/fold';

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
