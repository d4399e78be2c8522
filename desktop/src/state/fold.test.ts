import { describe, expect, it } from 'vitest';
import type { KernelEvent } from '@tidewright/shared/types';
import {
  EMPTY_RUN_META,
  GLOBAL_BUCKET,
  INITIAL_CONVERSATION,
  type ChatItem,
  type ConversationState,
} from './conversation-types';
import { assessRisk, foldEvent, foldEvents } from './fold';
import { kernelEvent } from './records';

const S = 's1';
const T0 = 1_700_000_000_000;

/** Events enter the fold as the store hands them over: through the data boundary. */
function fold(events: Array<Partial<KernelEvent> & { kind: string }>, start = INITIAL_CONVERSATION) {
  let state: ConversationState = start;
  events.forEach((event, i) => {
    state = foldEvent(state, kernelEvent({ session_id: S, ...event } as KernelEvent), T0 + i);
  });
  return state;
}

/** A compact view of a transcript: kind plus the field that matters. */
function shape(items: ChatItem[] | undefined) {
  return (items ?? []).map((item) => {
    switch (item.kind) {
      case 'assistant':
        return `assistant${item.streaming ? '~' : ''}:${item.text}`;
      case 'user':
      case 'status':
        return `${item.kind}:${item.text}`;
      case 'tool':
        return `tool:${item.card.call_id}:${item.card.status}${item.card.expanded ? ':open' : ''}`;
      case 'plan':
        return `plan:${item.plan.steps.map((s) => `${s.text}${s.done ? '+' : '-'}`).join(',')}`;
      case 'error':
        return `error:${item.message}`;
      case 'badge':
        return `badge:${item.badge.memId}`;
      case 'skill':
        return `skill:${item.skill.skillName}`;
    }
  });
}

describe('event fold: transcript', () => {
  it.each([
    ['two status events leave one with the second text', [
      { kind: 'status', text: 'a' },
      { kind: 'status', text: 'b' },
    ], ['status:b']],
    ['a status after another item is appended', [
      { kind: 'assistant_message', text: 'x' },
      { kind: 'status', text: 'b' },
    ], ['assistant:x', 'status:b']],
    ['turn_start removes a trailing status', [
      { kind: 'status', text: 'thinking' },
      { kind: 'turn_start' },
    ], []],
    ['deltas stream into one item and the message finishes it', [
      { kind: 'assistant_delta', text: 'Hel' },
      { kind: 'assistant_delta', text: 'lo' },
      { kind: 'assistant_message', text: 'Hello!' },
    ], ['assistant:Hello!']],
    ['a delta after a finished answer starts a new item', [
      { kind: 'assistant_message', text: 'one' },
      { kind: 'assistant_delta', text: 'two' },
    ], ['assistant:one', 'assistant~:two']],
    ['a message with nothing streaming appends a finished item', [
      { kind: 'status', text: 's' },
      { kind: 'assistant_message', text: 'done' },
    ], ['status:s', 'assistant:done']],
    ['turn_end finishes a streaming answer', [
      { kind: 'assistant_delta', text: 'par' },
      { kind: 'turn_end', turn_id: 't' },
    ], ['assistant:par']],
    ['turn_end with nothing streaming changes no text', [
      { kind: 'assistant_message', text: 'x' },
      { kind: 'turn_end', turn_id: 't' },
    ], ['assistant:x']],
    ['tool_call_end updates only the later card of a duplicate call id', [
      { kind: 'tool_call_start', call_id: 'c', tool: 'read', args_preview: '' },
      { kind: 'tool_call_start', call_id: 'c', tool: 'read', args_preview: '' },
      { kind: 'tool_call_end', call_id: 'c', ok: true, result_preview: 'r', duration_ms: 5 },
    ], ['tool:c:running', 'tool:c:ok']],
    ['a failed tool end opens the card', [
      { kind: 'tool_call_start', call_id: 'c', tool: 'read', args_preview: '' },
      { kind: 'tool_call_end', call_id: 'c', ok: false, result_preview: 'boom', duration_ms: 5 },
    ], ['tool:c:failed:open']],
    ['a tool end without a card changes nothing', [
      { kind: 'tool_call_end', call_id: 'zz', ok: true, result_preview: '', duration_ms: 1 },
    ], []],
    ['an error event appends an error item', [
      { kind: 'error', message: 'quota' },
    ], ['error:quota']],
    ['memory and skill badges are appended', [
      { kind: 'memory_written', id: 7, type: 'semantic', summary: 's' },
      { kind: 'skill_applied', skill_id: 'k', skill_name: 'tidy', turn_id: 't' },
    ], ['badge:7', 'skill:tidy']],
    ['turn_end ticks every step of that turn\'s plan', [
      { kind: 'plan_update', turn_id: 't', steps: ['A', 'B'] },
      { kind: 'plan_update', turn_id: 'u', steps: ['X'] },
      { kind: 'turn_end', turn_id: 't' },
    ], ['plan:A+,B+', 'plan:X-']],
    ['fields of the wrong form read as the data boundary shapes them; a missing text reads as empty', [
      { kind: 'status', text: 42 as unknown as string },
      { kind: 'plan_update', turn_id: 't', steps: 'A' as unknown as string[] },
      { kind: 'assistant_delta' },
    ], ['status:42', 'plan:', 'assistant~:']],
    ['a plan without a list of steps is ignored', [
      { kind: 'plan_update', turn_id: 't' },
    ], []],
  ])('%s', (_name, events, expected) => {
    expect(shape(fold(events as Array<{ kind: string }>).itemsBySession[S])).toEqual(expected);
  });

  it('keeps the id and time of a status item whose text is replaced', () => {
    const state = fold([{ kind: 'status', text: 'a' }, { kind: 'status', text: 'b' }]);
    const [item] = state.itemsBySession[S];
    expect(item).toMatchObject({ id: `item-1-${T0}`, ts: T0, text: 'b' });
  });

  it('an ok tool end keeps the card as the user left it', () => {
    let state = fold([{ kind: 'tool_call_start', call_id: 'c', tool: 't', args_preview: '' }]);
    const list = state.itemsBySession[S];
    const card = list[0] as Extract<ChatItem, { kind: 'tool' }>;
    state = { ...state, itemsBySession: { [S]: [{ ...card, card: { ...card.card, expanded: true } }] } };
    state = fold([{ kind: 'tool_call_end', call_id: 'c', ok: true, result_preview: 'r', duration_ms: 3 }], state);
    expect((state.itemsBySession[S][0] as typeof card).card).toMatchObject({
      status: 'ok',
      expanded: true,
      result_preview: 'r',
      duration_ms: 3,
    });
  });

  it('badges, plans and skills take two ids: the item id and the record key', () => {
    const state = fold([{ kind: 'memory_written', id: 1, type: 'semantic', summary: '' }]);
    const item = state.itemsBySession[S][0] as Extract<ChatItem, { kind: 'badge' }>;
    expect([item.id, item.badge.key]).toEqual([`item-1-${T0}`, `item-2-${T0}`]);
    expect(state.idSeq).toBe(2);
  });

  it('never changes lists or items that existed before the event', () => {
    const before = fold([{ kind: 'assistant_delta', text: 'a' }]);
    const list = before.itemsBySession[S];
    const item = list[0];
    const after = fold([{ kind: 'assistant_delta', text: 'b' }, { kind: 'turn_end', turn_id: 't' }], before);
    expect(shape(list)).toEqual(['assistant~:a']);
    expect(item).toMatchObject({ text: 'a', streaming: true });
    expect(shape(after.itemsBySession[S])).toEqual(['assistant:ab']);
  });

  it('a batch gives the same state as folding its events one by one', () => {
    const events = [
      { kind: 'status', text: 'plan' },
      { kind: 'turn_start' },
      { kind: 'plan_update', turn_id: 't', steps: ['A', 'B'] },
      { kind: 'tool_call_start', call_id: 'c', tool: 'x', args_preview: '' },
      { kind: 'tool_call_end', call_id: 'c', ok: false, result_preview: 'e', duration_ms: 2 },
      { kind: 'assistant_delta', text: 'a' },
      { kind: 'assistant_delta', text: 'b' },
      { kind: 'turn_end', turn_id: 't', usage: { input_tokens: 1, output_tokens: 2 }, cost_usd: 0.5 },
    ].map((event, i) => ({ event: { session_id: S, ...event } as KernelEvent, at: T0 + i }));
    let single: ConversationState = INITIAL_CONVERSATION;
    for (const { event, at } of events) single = foldEvent(single, event, at);
    expect(foldEvents(INITIAL_CONVERSATION, events)).toEqual(single);
  });
});

describe('event fold: plan rule', () => {
  it.each([
    ['the same steps keep their ticks', ['A', 'B'], 'plan:A+,B+'],
    ['moved steps lose their ticks', ['B', 'A'], 'plan:B-,A-'],
    ['a new step starts open', ['A', 'B', 'C'], 'plan:A+,B+,C-'],
    ['a changed text loses its tick', ['A', 'b'], 'plan:A+,b-'],
  ])('%s', (_name, steps, expected) => {
    const ticked = fold([
      { kind: 'plan_update', turn_id: 't', steps: ['A', 'B'] },
      { kind: 'turn_end', turn_id: 't' },
    ]);
    const before = ticked.itemsBySession[S][0];
    const state = fold([{ kind: 'plan_update', turn_id: 't', steps }], ticked);
    expect(shape(state.itemsBySession[S])).toEqual([expected]);
    const after = state.itemsBySession[S][0] as Extract<ChatItem, { kind: 'plan' }>;
    expect(after.id).toBe(before.id);
    expect(after.plan.key).toBe((before as typeof after).plan.key);
  });

  it('updates the first plan of the turn, not a later one', () => {
    const start = fold([{ kind: 'plan_update', turn_id: 't', steps: ['A'] }]);
    const twice = {
      ...start,
      itemsBySession: { [S]: [...start.itemsBySession[S], { ...start.itemsBySession[S][0], id: 'dup' }] },
    };
    const state = fold([{ kind: 'plan_update', turn_id: 't', steps: ['Z'] }], twice);
    expect(shape(state.itemsBySession[S])).toEqual(['plan:Z-', 'plan:A-']);
  });
});

describe('event fold: other state', () => {
  it('turn_end sets the statistics and sums run data, absent numbers as 0', () => {
    const state = fold([
      { kind: 'turn_start' },
      { kind: 'turn_end', turn_id: 't1', usage: { input_tokens: 10, output_tokens: 5 }, cost_usd: 0.25, duration_ms: 100 },
      { kind: 'turn_start' },
      { kind: 'turn_end', turn_id: 't2', usage: { input_tokens: 1 } as never },
    ]);
    expect(state.stats).toEqual({
      usage: { input_tokens: 1, output_tokens: 0 },
      costUsd: null,
      durationMs: null,
      turnId: 't2',
    });
    expect(state.sessionMeta[S]).toEqual({
      startedAt: T0,
      costUsd: 0.25,
      durationMs: 100,
      turns: 2,
      tokens: { input_tokens: 11, output_tokens: 5 },
      queued: false,
    });
    expect(state.runningBySession[S]).toBe(false);
  });

  it('a turn_end without fields leaves null statistics and sums nothing', () => {
    const state = fold([{ kind: 'turn_end' }]);
    expect(state.stats).toEqual({ usage: null, costUsd: null, durationMs: null, turnId: null });
    expect(state.sessionMeta[S]).toMatchObject({ turns: 1, costUsd: 0, durationMs: 0 });
  });

  it('turn_start records the start once and never sets the running flag', () => {
    const state = fold([{ kind: 'turn_start' }, { kind: 'turn_start' }]);
    expect(state.sessionMeta[S]).toEqual({ ...EMPTY_RUN_META, startedAt: T0 });
    expect(state.runningBySession[S]).toBeUndefined();
  });

  it('an error stops the session and clears its queue mark', () => {
    const start: ConversationState = {
      ...INITIAL_CONVERSATION,
      runningBySession: { [S]: true },
      sessionMeta: { [S]: { ...EMPTY_RUN_META, queued: true, startedAt: 5 } },
    };
    const state = fold([{ kind: 'error', message: 'x' }], start);
    expect(state.runningBySession[S]).toBe(false);
    expect(state.sessionMeta[S]).toMatchObject({ queued: false, startedAt: 5 });
  });

  it('events without a session go to the global bucket; their approvals carry no session id', () => {
    let state = foldEvent(INITIAL_CONVERSATION, { kind: 'status', text: 'g' } as KernelEvent, T0);
    state = foldEvent(
      state,
      { kind: 'approval_request', call_id: 'c', tool: 'read_file', args_preview: 'a', reason: 'r' } as KernelEvent,
      T0 + 1,
    );
    expect(shape(state.itemsBySession[GLOBAL_BUCKET])).toEqual(['status:g']);
    expect(state.approvals).toEqual([
      { call_id: 'c', tool: 'read_file', args_preview: 'a', reason: 'r', ts: T0 + 1, risk: 'normal' },
    ]);
    expect('session_id' in state.approvals[0]).toBe(false);
  });

  it('a repeated approval request leaves one entry, moved to the end with a fresh time and risk', () => {
    const state = fold([
      { kind: 'approval_request', call_id: 'a', tool: 'list_dir', args_preview: 'x', reason: '' },
      { kind: 'approval_request', call_id: 'b', tool: 'list_dir', args_preview: 'y', reason: '' },
      { kind: 'approval_request', call_id: 'a', tool: 'shell', args_preview: 'rm -rf /', reason: '' },
    ]);
    expect(state.approvals.map((a) => [a.call_id, a.ts, a.risk, a.session_id])).toEqual([
      ['b', T0 + 1, 'normal', S],
      ['a', T0 + 2, 'dangerous', S],
    ]);
  });

  it('an approval request makes no bucket; a turn_start of an unseen session makes an empty one', () => {
    const state = fold([{ kind: 'approval_request', call_id: 'a', tool: 't', args_preview: '', reason: '' }]);
    expect(state.itemsBySession[S]).toBeUndefined();
    expect(fold([{ kind: 'turn_start' }]).itemsBySession[S]).toEqual([]);
  });

  it('an unknown kind changes nothing at all', () => {
    expect(fold([{ kind: 'heartbeat_v2', text: 'x' }])).toBe(INITIAL_CONVERSATION);
  });
});

describe('assessRisk', () => {
  it.each([
    ['shell', 'ls', 'elevated'],
    ['Shell', 'ls', 'normal'],
    ['read_file', 'credits.txt', 'elevated'],
    ['run_command', 'RM -RF build', 'dangerous'],
    ['list_dir', 'docs', 'normal'],
    ['run', 'disk format', 'normal'],
    ['run', 'format c:', 'dangerous'],
    ['write_file', '{}', 'elevated'],
    ['http_get', 'https://example.com', 'elevated'],
    ['sql', 'DROP TABLE users', 'dangerous'],
    ['exec', '', 'elevated'],
  ])('%s %s is %s', (tool, preview, risk) => {
    expect(assessRisk(tool, preview)).toBe(risk);
  });
});
