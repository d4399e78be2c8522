// Prompts sent while a turn runs, and events that come late or out of turn:
// every prompt once, every answer once under its own prompt, no caret left.
import { describe, expect, it } from 'vitest';
import type { KernelEvent } from '@tidewright/shared/types';
import { promptAccepted, promptHeld, promptRefused, promptSent, setTranscript, settleFlags } from './conversation';
import { INITIAL_CONVERSATION, itemId, type ChatItem, type ConversationState } from './conversation-types';
import { foldEvent } from './fold';
import { mergeHistory } from './history-merge';

const S = 's1';
const T0 = 1_700_000_000_000;

/**
 * One step: a kernel event ({kind, ...}), a prompt of this page: {send,
 * held?}, {accept, turn}, {hold}, {resend} or {refuse}, each naming the
 * prompt by its text, or a history read merged in: {merge: ["user:q",
 * "assistant:A", ...]} (as the store merges it: a transcript read before).
 */
type Step = Record<string, unknown>;

function run(steps: Step[]) {
  let state: ConversationState = INITIAL_CONVERSATION;
  const prompts: Record<string, string> = {};
  const idOf = (name: unknown) => prompts[String(name)];
  steps.forEach((step, i) => {
    const now = T0 + i;
    if ('send' in step) {
      state = promptSent(state, S, String(step.send), now, step.held === true);
      prompts[String(step.send)] = itemId(state.idSeq, now);
    } else if ('accept' in step) state = promptAccepted(state, S, idOf(step.accept), step.turn as string | undefined);
    else if ('hold' in step) state = promptHeld(state, S, idOf(step.hold), true);
    else if ('resend' in step) state = promptHeld(state, S, idOf(step.resend), false);
    else if ('refuse' in step) state = promptRefused(state, S, idOf(step.refuse), 'nope', now);
    else if ('merge' in step) {
      const history = (step.merge as string[]).map((line) => {
        const [role, ...rest] = line.split(':');
        return { role, content: rest.join(':'), ts: '' };
      });
      const merged = mergeHistory(state.itemsBySession[S] ?? [], history, state.idSeq, now, { known: true });
      state = settleFlags(setTranscript(state, S, merged.items, merged.idSeq), S);
    } else state = foldEvent(state, { session_id: S, ...step } as KernelEvent, now);
  });
  return state;
}

function shape(items: ChatItem[] | undefined) {
  return (items ?? []).map((item) => {
    switch (item.kind) {
      case 'user':
        return `user${item.from === 'other' ? '[other]' : ''}:${item.text}${item.pending ? `(${item.pending})` : ''}`;
      case 'assistant':
        return `assistant${item.streaming ? '~' : ''}:${item.text}`;
      case 'error':
        return `error:${item.message}`;
      case 'tool':
        return `tool:${item.card.call_id}`;
      default:
        return item.kind;
    }
  });
}

const turn = (id: string, answer: string, pieces = 2): Step[] => {
  const cut = Math.ceil(answer.length / pieces);
  const deltas: Step[] = [];
  for (let i = 0; i < answer.length; i += cut) {
    deltas.push({ kind: 'assistant_delta', turn_id: id, text: answer.slice(i, i + cut) });
  }
  return [
    { kind: 'turn_start', turn_id: id },
    ...deltas,
    { kind: 'assistant_message', turn_id: id, text: answer },
    { kind: 'turn_end', turn_id: id },
  ];
};

describe('follow-ups sent while an answer streams', () => {
  it.each<[string, Step[], string[], { running: boolean; queued: boolean }]>([
    [
      'a follow-up waits, marked queued, after the streaming answer, which stays whole',
      [
        { send: 'p2' },
        { accept: 'p2', turn: 't2' },
        { kind: 'turn_start', turn_id: 't2' },
        { kind: 'assistant_delta', turn_id: 't2', text: 'first ' },
        { send: 'p3' },
        { kind: 'assistant_delta', turn_id: 't2', text: 'half' },
      ],
      ['user:p2', 'assistant~:first half', 'user:p3(queued)'],
      { running: true, queued: true },
    ],
    [
      'the queued prompt moves into place when its turn starts; each answer under its own prompt',
      [
        { send: 'p2' },
        { kind: 'turn_start', turn_id: 't2' },
        { kind: 'assistant_delta', turn_id: 't2', text: 'a2 ' },
        { send: 'p3' },
        { accept: 'p3', turn: 't3' },
        { kind: 'tool_call_start', turn_id: 't2', call_id: 'c1', tool: 'x', args_preview: '' },
        { kind: 'assistant_delta', turn_id: 't2', text: 'more' },
        { kind: 'assistant_message', turn_id: 't2', text: 'a2 whole' },
        { kind: 'turn_end', turn_id: 't2' },
        ...turn('t3', 'a3'),
      ],
      ['user:p2', 'assistant:a2 ', 'tool:c1', 'assistant:a2 whole', 'user:p3', 'assistant:a3'],
      { running: false, queued: false },
    ],
    [
      'the end of one turn keeps the session running while a follow-up waits',
      [{ send: 'p1' }, { send: 'p2' }, ...turn('t1', 'a1')],
      ['user:p1', 'assistant:a1', 'user:p2(queued)'],
      { running: true, queued: true },
    ],
    [
      'a turn that starts before its prompt was answered takes the oldest prompt sent',
      [{ send: 'p1' }, { send: 'p2' }, ...turn('t1', 'a1'), { accept: 'p1', turn: 't1' }, ...turn('t2', 'a2')],
      ['user:p1', 'assistant:a1', 'user:p2', 'assistant:a2'],
      { running: false, queued: false },
    ],
    [
      'three prompts in a row run in the order sent',
      [
        { send: 'p1' },
        { send: 'p2' },
        { send: 'p3' },
        { accept: 'p1', turn: 't1' },
        { accept: 'p2', turn: 't2' },
        { accept: 'p3', turn: 't3' },
        ...turn('t1', 'a1'),
        ...turn('t2', 'a2'),
        ...turn('t3', 'a3'),
      ],
      ['user:p1', 'assistant:a1', 'user:p2', 'assistant:a2', 'user:p3', 'assistant:a3'],
      { running: false, queued: false },
    ],
    [
      'a prompt held for re-pairing waits, then is sent and queued behind the running turn',
      [
        { send: 'p1' },
        { kind: 'turn_start', turn_id: 't1' },
        { kind: 'assistant_delta', turn_id: 't1', text: 'a' },
        { send: 'p2', held: true },
        { kind: 'assistant_delta', turn_id: 't1', text: '1' },
        { resend: 'p2' },
      ],
      ['user:p1', 'assistant~:a1', 'user:p2(queued)'],
      { running: true, queued: true },
    ],
    [
      'a waiting prompt is not taken by a turn that starts',
      [{ send: 'p1', held: true }, { kind: 'turn_start', turn_id: 'tx' }, { kind: 'assistant_delta', turn_id: 'tx', text: 'other' }],
      ['assistant~:other', 'user:p1(waiting)'],
      { running: true, queued: false },
    ],
    [
      'a refused follow-up takes its place with its error line; the running turn goes on',
      [
        { send: 'p1' },
        { kind: 'turn_start', turn_id: 't1' },
        { kind: 'assistant_delta', turn_id: 't1', text: 'a' },
        { send: 'p2' },
        { refuse: 'p2' },
        { kind: 'assistant_delta', turn_id: 't1', text: '1' },
        { kind: 'turn_end', turn_id: 't1' },
      ],
      ['user:p1', 'assistant:a1', 'user:p2', 'error:nope'],
      { running: false, queued: false },
    ],
  ])('%s', (_name, steps, transcript, flags) => {
    const state = run(steps);
    expect(shape(state.itemsBySession[S])).toEqual(transcript);
    expect(state.runningBySession[S]).toBe(flags.running);
    expect(state.sessionMeta[S].queued).toBe(flags.queued);
  });
});

describe('events that come late or out of turn', () => {
  it.each<[string, Step[], string[]]>([
    [
      'a turn that starts ends the caret of a turn whose end was lost',
      [
        { kind: 'turn_start', turn_id: 't1' },
        { kind: 'assistant_delta', turn_id: 't1', text: 'cut' },
        ...turn('t2', 'a2'),
      ],
      ['assistant:cut', 'assistant:a2'],
    ],
    [
      "a late end of the previous turn leaves the running turn's answer streaming",
      [
        { kind: 'turn_start', turn_id: 't2' },
        { kind: 'assistant_delta', turn_id: 't2', text: 'a2' },
        { kind: 'turn_end', turn_id: 't1' },
      ],
      ['assistant~:a2'],
    ],
    [
      "a late answer of a turn lands on that turn's own item",
      [
        { kind: 'turn_start', turn_id: 't1' },
        { kind: 'assistant_delta', turn_id: 't1', text: 'a1 par' },
        { kind: 'tool_call_start', turn_id: 't1', call_id: 'c1', tool: 'x', args_preview: '' },
        { kind: 'assistant_message', turn_id: 't1', text: 'a1 whole' },
        { kind: 'turn_end', turn_id: 't1' },
      ],
      ['assistant:a1 whole', 'tool:c1'],
    ],
    [
      "a delta of another turn never joins the streaming answer",
      [
        { kind: 'turn_start', turn_id: 't1' },
        { kind: 'assistant_delta', turn_id: 't1', text: 'one' },
        { kind: 'assistant_delta', turn_id: 't2', text: 'two' },
        { kind: 'turn_end', turn_id: 't1' },
      ],
      ['assistant:one', 'assistant~:two'],
    ],
    [
      'an error ends its turn\'s caret',
      [
        { kind: 'turn_start', turn_id: 't1' },
        { kind: 'assistant_delta', turn_id: 't1', text: 'half' },
        { kind: 'error', turn_id: 't1', message: 'boom' },
      ],
      ['assistant:half', 'error:boom'],
    ],
    [
      'a queued prompt whose turn ends unseen to start takes its place',
      [{ send: 'p1' }, { send: 'p2' }, { accept: 'p2', turn: 't2' }, ...turn('t1', 'a1'), { kind: 'turn_end', turn_id: 't2' }],
      ['user:p1', 'assistant:a1', 'user:p2'],
    ],
    [
      'events without turn ids keep the plain last-item rule',
      [
        { kind: 'assistant_delta', text: 'a' },
        { kind: 'assistant_delta', text: 'b' },
        { kind: 'turn_end' },
      ],
      ['assistant:ab'],
    ],
  ])('%s', (_name, steps, transcript) => {
    expect(shape(run(steps).itemsBySession[S])).toEqual(transcript);
  });
});

const flagsOf = (state: ConversationState) => ({
  running: state.runningBySession[S] ?? false,
  queued: state.sessionMeta[S]?.queued ?? false,
});

describe('other writers to the same session', () => {
  it.each<[string, Step[], string[], { running: boolean; queued: boolean }]>([
    [
      "another client's prompt queued between this page's turn and its follow-up shows as theirs; the follow-up keeps waiting",
      [
        { send: 'p1' },
        { accept: 'p1', turn: 't1' },
        ...turn('t1', 'a1').slice(0, 2),
        { send: 'p2' },
        { accept: 'p2', turn: 't2' },
        ...turn('t1', 'a1').slice(2),
        { kind: 'turn_start', turn_id: 'tx', text: 'theirs' },
        { kind: 'assistant_delta', turn_id: 'tx', text: 'ax' },
      ],
      ['user:p1', 'assistant:a1', 'user[other]:theirs', 'assistant~:ax', 'user:p2(queued)'],
      { running: true, queued: true },
    ],
    [
      '… and once every turn has ended, each answer is under its own prompt and no caret is left',
      [
        { send: 'p1' },
        { accept: 'p1', turn: 't1' },
        ...turn('t1', 'a1').slice(0, 2),
        { send: 'p2' },
        { accept: 'p2', turn: 't2' },
        ...turn('t1', 'a1').slice(2),
        ...turn('tx', 'ax'),
        ...turn('t2', 'a2'),
      ],
      ['user:p1', 'assistant:a1', 'assistant:ax', 'user:p2', 'assistant:a2'],
      { running: false, queued: false },
    ],
    [
      "a round-table member's turn without a prompt text shows its answer where it started",
      [
        { send: 'p1' },
        { accept: 'p1', turn: 't1' },
        { kind: 'turn_start', turn_id: 'rt' },
        { kind: 'assistant_delta', turn_id: 'rt', text: 'member' },
      ],
      ['assistant~:member', 'user:p1(sent)'],
      { running: true, queued: true },
    ],
    [
      'a prompt whose turn is not known yet is not taken by a turn that says another text',
      [{ send: 'p1' }, { kind: 'turn_start', turn_id: 'tx', text: 'queued before a reload' }],
      ['user[other]:queued before a reload', 'user:p1(sent)'],
      { running: true, queued: true },
    ],
    [
      'a prompt whose turn is not known yet takes a turn that says its text (white space aside)',
      [{ send: ' p1\n' }, { kind: 'turn_start', turn_id: 't1', text: 'p1' }, { kind: 'assistant_delta', turn_id: 't1', text: 'a' }],
      ['user: p1\n', 'assistant~:a'],
      { running: true, queued: false },
    ],
    [
      "another writer's turn never sets the running flag",
      [...turn('tx', 'ax').slice(0, 2)],
      ['assistant~:a'],
      { running: false, queued: false },
    ],
  ])('%s', (_name, steps, transcript, flags) => {
    const state = run(steps);
    expect(shape(state.itemsBySession[S])).toEqual(transcript);
    expect(flagsOf(state)).toEqual(flags);
  });
});

describe('the live transcript in turn order, with history reads between', () => {
  it.each<[string, Step[], string[], { running: boolean; queued: boolean }]>([
    [
      "an answer that a history read finished is not appended again by the turn's own message",
      [
        { send: 'p1' },
        { accept: 'p1', turn: 't1' },
        { kind: 'turn_start', turn_id: 't1' },
        { kind: 'assistant_delta', turn_id: 't1', text: 'Hel' },
        { merge: ['user:p1', 'assistant:Hello there'] },
        { kind: 'assistant_message', turn_id: 't1', text: 'Hello there' },
        { kind: 'turn_end', turn_id: 't1' },
      ],
      ['user:p1', 'assistant:Hello there'],
      { running: false, queued: false },
    ],
    [
      'pieces of an answer that a history read already finished add nothing, nor does its message',
      [
        { send: 'p1' },
        { accept: 'p1', turn: 't1' },
        { kind: 'turn_start', turn_id: 't1' },
        { kind: 'assistant_delta', turn_id: 't1', text: 'Hello ' },
        { merge: ['user:p1', 'assistant:Hello there'] },
        { kind: 'assistant_delta', turn_id: 't1', text: 'there' },
        { kind: 'assistant_message', turn_id: 't1', text: 'Hello there' },
        { kind: 'turn_end', turn_id: 't1' },
      ],
      ['user:p1', 'assistant:Hello there'],
      { running: false, queued: false },
    ],
    [
      "an answer that a history read added whole is not appended again by the turn's own message",
      [
        { send: 'p1' },
        { accept: 'p1', turn: 't1' },
        { kind: 'turn_start', turn_id: 't1' },
        { merge: ['user:p1', 'assistant:Hello there'] },
        { kind: 'assistant_message', turn_id: 't1', text: 'Hello there' },
      ],
      ['user:p1', 'assistant:Hello there'],
      { running: true, queued: false },
    ],
    [
      'the stream drops while a follow-up waits: the catch-up completes the cut answer in place, the follow-up stays below it',
      [
        { send: 'pA' },
        { accept: 'pA', turn: 'tA' },
        { kind: 'turn_start', turn_id: 'tA' },
        { kind: 'assistant_delta', turn_id: 'tA', text: 'Part' },
        { send: 'pF' },
        { accept: 'pF', turn: 'tF' },
        // Lost with the stream: the rest of tA and the start of tF.
        { merge: ['user:pA', 'assistant:Part and whole', 'user:pF'] },
      ],
      ['user:pA', 'assistant:Part and whole', 'user:pF(queued)'],
      { running: true, queued: true },
    ],
    [
      '… and the first piece of the follow-up’s answer after the stream opened again goes under the follow-up',
      [
        { send: 'pA' },
        { accept: 'pA', turn: 'tA' },
        { kind: 'turn_start', turn_id: 'tA' },
        { kind: 'assistant_delta', turn_id: 'tA', text: 'Part' },
        { send: 'pF' },
        { accept: 'pF', turn: 'tF' },
        { merge: ['user:pA', 'assistant:Part and whole', 'user:pF'] },
        { kind: 'assistant_delta', turn_id: 'tF', text: 'Follow' },
      ],
      ['user:pA', 'assistant:Part and whole', 'user:pF', 'assistant~:Follow'],
      { running: true, queued: false },
    ],
    [
      'a turn whose start was lost: its first piece goes under its prompt, and a read-back leaves no fragment',
      [
        { send: 'p1' },
        { accept: 'p1', turn: 't1' },
        ...turn('t1', 'a1'),
        { send: 'p2' },
        { accept: 'p2', turn: 't2' },
        { kind: 'assistant_delta', turn_id: 't2', text: 'twelve chars' },
        { merge: ['user:p1', 'assistant:a1', 'user:p2', 'assistant:twelve chars and the rest'] },
        { kind: 'turn_end', turn_id: 't2' },
      ],
      ['user:p1', 'assistant:a1', 'user:p2', 'assistant:twelve chars and the rest'],
      { running: false, queued: false },
    ],
    [
      'a follow-up sent right after a prompt stays below its answer at every step',
      [
        { send: 'p1' },
        { send: 'p2' },
        { accept: 'p1', turn: 't1' },
        { accept: 'p2', turn: 't2' },
        { kind: 'turn_start', turn_id: 't1' },
        { kind: 'assistant_delta', turn_id: 't1', text: 'a1' },
        { merge: ['user:p1', 'user:p2'] },
        { kind: 'assistant_delta', turn_id: 't1', text: ' more' },
      ],
      ['user:p1', 'assistant~:a1 more', 'user:p2(queued)'],
      { running: true, queued: true },
    ],
  ])('%s', (_name, steps, transcript, flags) => {
    const state = run(steps);
    expect(shape(state.itemsBySession[S])).toEqual(transcript);
    expect(flagsOf(state)).toEqual(flags);
  });
});
