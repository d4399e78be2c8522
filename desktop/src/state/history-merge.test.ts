import { describe, expect, it } from 'vitest';
import type { HistoryMessage } from '@tidewright/shared/types';
import type { ChatItem } from './conversation-types';
import { mergeHistory } from './history-merge';

const NOW = 1_700_000_000_000;

/**
 * Transcripts and expectations are written as short texts: "user:q",
 * "assistant:A" (finished), "assistant…:A" (streaming), "status:s", "tool:c1",
 * "plan", "error:m".
 */
function transcript(lines: string[]): ChatItem[] {
  return lines.map((line, i): ChatItem => {
    const [head, ...rest] = line.split(':');
    const text = rest.join(':');
    const id = `live-${i}`;
    const ts = i;
    switch (head) {
      case 'user': {
        const queued = text.endsWith('(queued)');
        return queued
          ? { id, ts, kind: 'user', text: text.slice(0, -'(queued)'.length), pending: 'queued' }
          : { id, ts, kind: 'user', text };
      }
      case 'assistant':
      case 'assistant…':
        return { id, ts, kind: 'assistant', text, streaming: head === 'assistant…' };
      case 'status':
        return { id, ts, kind: 'status', text };
      case 'tool':
        return {
          id,
          ts,
          kind: 'tool',
          card: { call_id: text, tool: 't', args_preview: '', status: 'running', result_preview: '', duration_ms: null, expanded: false },
        };
      case 'plan':
        return { id, ts, kind: 'plan', plan: { key: `k${i}`, turnId: 't', steps: [], collapsed: false } };
      default:
        return { id, ts, kind: 'error', message: text };
    }
  });
}

function lines(items: readonly ChatItem[]): string[] {
  return items.map((item) => {
    switch (item.kind) {
      case 'assistant':
        return `${item.streaming ? 'assistant…' : 'assistant'}:${item.text}`;
      case 'user':
        return `user:${item.text}${item.pending ? `(${item.pending})` : ''}`;
      case 'status':
        return `${item.kind}:${item.text}`;
      case 'tool':
        return `tool:${item.card.call_id}`;
      case 'plan':
        return 'plan';
      default:
        return `${item.kind}:${item.kind === 'error' ? item.message : ''}`;
    }
  });
}

/** History messages as "role:content". */
function history(entries: string[]): HistoryMessage[] {
  return entries.map((entry) => {
    const [role, ...rest] = entry.split(':');
    return { role, content: rest.join(':'), ts: '2026-03-01T10:00:00Z' };
  });
}

describe('mergeHistory', () => {
  it.each([
    [
      'an empty transcript takes the whole history in order',
      [],
      ['user:q', 'assistant:A', 'tool:t'],
      ['user:q', 'assistant:A', 'status:t'],
      false,
    ],
    [
      'a page loaded mid-turn: the earlier history first, then the live items',
      ['plan', 'tool:c1', 'assistant…:Hel'],
      ['user:q1', 'assistant:A1', 'user:q2'],
      ['user:q1', 'assistant:A1', 'user:q2', 'plan', 'tool:c1', 'assistant…:Hel'],
      false,
    ],
    [
      "a round-table member's finished turn: its live answer is not doubled",
      ['status:writing', 'tool:c1', 'assistant:R'],
      ['user:q1', 'assistant:A1', 'user:rt', 'assistant:R'],
      ['user:q1', 'assistant:A1', 'user:rt', 'status:writing', 'tool:c1', 'assistant:R'],
      true,
    ],
    [
      'an answer that ended while the stream was down replaces its streamed beginning',
      ['user:q1', 'assistant:A1', 'user:q2', 'tool:c1', 'assistant…:Begin'],
      ['user:q1', 'assistant:A1', 'user:q2', 'assistant:Beginning and end'],
      ['user:q1', 'assistant:A1', 'user:q2', 'tool:c1', 'assistant:Beginning and end'],
      true,
    ],
    [
      "an answer that came whole while the stream was down follows its turn's tools",
      ['user:q1', 'tool:c1', 'status:writing'],
      ['user:q1', 'assistant:A1'],
      ['user:q1', 'tool:c1', 'status:writing', 'assistant:A1'],
      true,
    ],
    [
      'an earlier answer with the same opening is not taken for the one streaming',
      ['assistant…:## Plan'],
      ['user:q1', 'assistant:## Plan for q1', 'user:q2'],
      ['user:q1', 'assistant:## Plan for q1', 'user:q2', 'assistant…:## Plan'],
      false,
    ],
    [
      'a prompt the kernel has not kept yet: the turn is not over',
      ['user:q1', 'assistant:A1', 'user:  q2 '],
      ['user:q1', 'assistant:A1'],
      ['user:q1', 'assistant:A1', 'user:  q2 '],
      false,
    ],
    [
      'a prompt sent with blanks is the one the kernel kept trimmed',
      ['user: q1\n'],
      ['user:q1', 'assistant:A1'],
      ['user: q1\n', 'assistant:A1'],
      true,
    ],
    [
      'a refused prompt that the kernel never kept stays where it was',
      ['user:q1', 'error:unauthorized', 'user:q2', 'assistant:A2'],
      ['user:q2', 'assistant:A2'],
      ['user:q1', 'error:unauthorized', 'user:q2', 'assistant:A2'],
      true,
    ],
    [
      "another client's turn between two of this page's goes between them",
      ['user:q1', 'assistant:A1', 'user:q3'],
      ['user:q1', 'assistant:A1', 'user:q2', 'assistant:A2', 'user:q3'],
      ['user:q1', 'assistant:A1', 'user:q2', 'assistant:A2', 'user:q3'],
      false,
    ],
    [
      'repeated prompts and answers pair up one to one',
      ['user:hi', 'assistant:X', 'user:hi'],
      ['user:hi', 'assistant:X', 'user:hi', 'assistant:X'],
      ['user:hi', 'assistant:X', 'user:hi', 'assistant:X'],
      true,
    ],
    [
      'an answer stored with another line end pairs with the streamed one',
      ['user:q1', 'assistant:A1 ends  here', 'user:q2', 'assistant:A2'],
      ['user:q1', 'assistant:A1 ends\nhere\n', 'user:q2', 'assistant:A2\n'],
      ['user:q1', 'assistant:A1 ends  here', 'user:q2', 'assistant:A2'],
      true,
    ],
    [
      'a fragment left finished beside the whole answer goes; the follow-up stays',
      ['user:q1', 'assistant:Twenty chars of it', 'assistant:Twenty chars of it and the rest', 'user:q2'],
      ['user:q1', 'assistant:Twenty chars of it and the rest', 'user:q2'],
      ['user:q1', 'assistant:Twenty chars of it and the rest', 'user:q2'],
      false,
    ],
    [
      "a fragment of an earlier turn's answer is completed by that turn's stored answer",
      ['user:q1', 'tool:c1', 'assistant:Twenty chars', 'user:q2', 'assistant…:Sec'],
      ['user:q1', 'assistant:Twenty chars and the rest', 'user:q2', 'assistant:Second'],
      ['user:q1', 'tool:c1', 'assistant:Twenty chars and the rest', 'user:q2', 'assistant:Second'],
      true,
    ],
    [
      'an answer kept otherwise than streamed shows once, as stored',
      ['user:q1', 'assistant:streamed words', 'user:q2'],
      ['user:q1', 'assistant:stored words', 'user:q2'],
      ['user:q1', 'assistant:stored words', 'user:q2'],
      false,
    ],
    [
      'a queued prompt whose turn answered is in place; one the kernel has not kept stays last',
      ['user:q1', 'assistant…:First', 'user:q2(queued)', 'user:q3(queued)'],
      ['user:q1', 'assistant:First answer', 'user:q2', 'assistant:Second answer'],
      ['user:q1', 'assistant:First answer', 'user:q2', 'assistant:Second answer', 'user:q3(queued)'],
      false,
    ],
    [
      'a queued prompt the kernel keeps but has not answered stays queued, shown once',
      ['user:q1', 'assistant…:A', 'user:q2(queued)'],
      ['user:q1', 'assistant:A1', 'user:q2'],
      ['user:q1', 'assistant:A1', 'user:q2(queued)'],
      false,
    ],
    [
      'a stream cut mid-answer with a follow-up waiting: the cut answer is completed by its own turn, not by the alike opening of the next',
      ['user:q1', 'assistant:A1', 'user:q5', 'assistant…:## Ov', 'user:q6(queued)'],
      ['user:q1', 'assistant:A1', 'user:q5', 'assistant:## Overview of q5', 'user:q6', 'assistant:## Overview of q6'],
      ['user:q1', 'assistant:A1', 'user:q5', 'assistant:## Overview of q5', 'user:q6', 'assistant:## Overview of q6'],
      true,
    ],
    [
      'a follow-up typed before the first read, with the text of an older prompt, stays waiting last',
      ['user:继续(queued)'],
      ['user:继续', 'assistant:older answer'],
      ['user:继续', 'assistant:older answer', 'user:继续(queued)'],
      false,
    ],
    [
      '… and one whose turn has just started is not shown twice',
      ['user:继续(queued)'],
      ['user:继续', 'assistant:older answer', 'user:继续'],
      ['user:继续', 'assistant:older answer', 'user:继续(queued)'],
      false,
    ],
    [
      'live items pair with the latest of repeated messages',
      ['user:继续', 'assistant…:Work'],
      ['user:继续', 'assistant:Old', 'user:继续'],
      ['user:继续', 'assistant:Old', 'user:继续', 'assistant…:Work'],
      false,
    ],
    [
      "another writer's prompt stored after the last pair goes before this page's waiting prompt",
      ['user:q1', 'assistant:A1', 'user:q2(queued)'],
      ['user:q1', 'assistant:A1', 'user:theirs', 'assistant:their answer', 'user:q2', 'assistant:A2'],
      ['user:q1', 'assistant:A1', 'user:theirs', 'assistant:their answer', 'user:q2', 'assistant:A2'],
      true,
    ],
  ])('%s', (_name, live, messages, expected, ended) => {
    const merged = mergeHistory(transcript(live), history(messages), 10, NOW);
    expect(lines(merged.items)).toEqual(expected);
    expect(merged.ended).toBe(ended);
  });

  it('keeps the ids and times of the items it keeps; new items take ids from the counter and the message time', () => {
    const live = transcript(['tool:c1', 'assistant…:Hel']);
    const merged = mergeHistory(live, [...history(['user:q']), { role: 'assistant', content: 'Hello', ts: 'nope' }], 41, NOW);
    expect(merged.items.map((i) => [i.id, i.ts])).toEqual([
      ['item-42-1700000000000', Date.parse('2026-03-01T10:00:00Z')],
      ['live-0', 0],
      ['live-1', 1],
    ]);
    expect(merged.items[2]).toMatchObject({ kind: 'assistant', text: 'Hello', streaming: false });
    expect(merged.idSeq).toBe(42);
  });

  it.each([
    ['a transcript read before: a waiting prompt whose turn answered meanwhile takes its place', true, ['user:q1', 'assistant:A1']],
    ['a first read: the history is earlier than the waiting prompt', false, ['user:q1', 'assistant:A1', 'user:q1(queued)']],
  ])('%s', (_name, known, expected) => {
    const merged = mergeHistory(transcript(['user:q1(queued)']), history(['user:q1', 'assistant:A1']), 0, NOW, { known });
    expect(lines(merged.items)).toEqual(expected);
  });

  it('answers the same list, item for item, when a long history adds nothing; what changes is only the cut answer', () => {
    const long = Array.from({ length: 60 }, (_, i) => [`user:q${i}`, `assistant:answer ${i}\n\n- a  point\n`]).flat();
    const first = mergeHistory([], history(long), 0, NOW);
    const again = mergeHistory(first.items, history(long), first.idSeq, NOW);
    expect(again.items).toBe(first.items);
    const cut = first.items.slice();
    cut[cut.length - 1] = { ...(cut[cut.length - 1] as Extract<ChatItem, { kind: 'assistant' }>), text: 'answer 59', streaming: true };
    const completed = mergeHistory(cut, history(long), first.idSeq, NOW);
    expect(completed.items.slice(0, -1).every((item, i) => item === cut[i])).toBe(true);
    expect(completed.items[completed.items.length - 1]).toMatchObject({ id: cut[cut.length - 1].id, streaming: false });
    expect(completed.idSeq).toBe(first.idSeq);
  });

  it('answers the same list when the history adds nothing to a live transcript with its status lines and tools', () => {
    const live = transcript(['user:q1', 'status:writing', 'tool:c1', 'assistant:A1', 'user:q2', 'status:writing', 'assistant:A2', 'status:done']);
    const merged = mergeHistory(live, history(['user:q1', 'assistant:A1', 'user:q2', 'assistant:A2']), 10, NOW);
    expect(merged.items).toBe(live);
    expect(merged.ended).toBe(true);
  });

  it('answers the same list when the history adds nothing', () => {
    const first = mergeHistory([], history(['user:q', 'assistant:A', 'note:n']), 0, NOW);
    const again = mergeHistory(first.items, history(['user:q', 'assistant:A', 'note:n']), first.idSeq, NOW);
    expect(again.items).toBe(first.items);
    expect(again.idSeq).toBe(first.idSeq);
  });
});
