// Kernel answers and events in shapes the protocol does not allow, through the
// one step that brings them to the protocol's types as they enter the store.
import { describe, expect, it } from 'vitest';
import type { KernelEvent } from '@tidewright/shared/types';
import { answer, kernelEvent } from './records';

const deep = (levels: number): unknown => {
  let value: unknown = 'bottom';
  for (let i = 0; i < levels; i += 1) value = { a: value };
  return value;
};

/** Every string anywhere in a value. */
function textsIn(value: unknown, out: string[] = []): string[] {
  if (typeof value === 'string') out.push(value);
  else if (Array.isArray(value)) value.forEach((v) => textsIn(v, out));
  else if (value && typeof value === 'object') Object.values(value).forEach((v) => textsIn(v, out));
  return out;
}

describe('answers in malformed shapes', () => {
  it.each<[string, string, unknown, unknown]>([
    [
      'a session whose title is a number',
      'session/list',
      { sessions: [{ session_id: 's1', title: 42, created_at: '' }] },
      { sessions: [{ session_id: 's1', title: '42', created_at: '', message_count: 0 }] },
    ],
    [
      'a session whose title is an object, a null entry, a repeated id, an id that is a number',
      'session/list',
      { sessions: [null, { session_id: 's1', title: { zh: '标题' } }, { session_id: 's1', title: 'again' }, { session_id: 7 }] },
      {
        sessions: [
          { session_id: 's1', title: '{"zh":"标题"}', created_at: '', message_count: 0 },
          { session_id: '7', title: '', created_at: '', message_count: 0 },
        ],
      },
    ],
    [
      'a session list that is not a list stays absent',
      'session/list',
      { sessions: 'none' },
      {},
    ],
    [
      'health with null among providers and models, memory absent, a version that is a number',
      'app/health',
      { kernel_version: 3, providers: [null, { configured: 'yes' }, { configured: true }], models: [null, { provider: 7 }, { provider: 'p', id: 'm', label: null }], extra: 1 },
      {
        kernel_version: '3',
        providers: [{ configured: false }, { configured: true }],
        models: [{ provider: 'p', id: 'm' }],
        extra: 1,
      },
    ],
    [
      'health without a provider list and with a memory count that is not a number',
      'app/health',
      { kernel_version: '1', providers: 'none', memory: { count: '3', kept: 1 } },
      { kernel_version: '1' },
    ],
    [
      'SSH hosts with a null, a repeated id, a missing port and a port that is text',
      'config/get',
      { config: { ssh_hosts: [null, { id: 'a', host: 'one' }, { id: 'a', host: 'two', port: '2222', user: null }], other: { kept: true } } },
      {
        config: {
          ssh_hosts: [
            { id: 'a', name: '', host: 'one', user: '', port: 22, key_path: '' },
            { id: 'a-2', name: '', host: 'two', user: '', port: 22, key_path: '' },
          ],
          other: { kept: true },
        },
      },
    ],
    [
      'a configuration whose known keys have the wrong shapes',
      'config/get',
      { config: { model: 'gpt', budget: { max_turns: null, max_cost_usd: 'lots' }, permissions: { always_allow: [null, 'read_file'] }, demo_mode: 'yes', user_name: 5 } },
      { config: { budget: {}, permissions: { always_allow: ['read_file'] } } },
    ],
    [
      'settings slices whose values are of other kinds than their schema’s',
      'config/get',
      {
        config: {
          appearance_extra: { chat_width: { toString: 1 }, contrast: 'strong', code_size: Infinity, own: { kept: 1 } },
          voice: { rate: '1.5', tts_enabled: true },
          general: 'on',
          ptc: 'yes',
          indexing: false,
          webhook_url: 7,
          tools: { read_file: true, run_command: 'yes' },
          tools_permissions: { read_file: 'ask', patch: null },
          hooks: { id: 'h' },
          mcp: { servers: 'none', extra: 1 },
        },
      },
      {
        config: {
          appearance_extra: { contrast: 'strong', own: { kept: 1 } },
          voice: { tts_enabled: true },
          indexing: false,
          tools: { read_file: true },
          tools_permissions: { read_file: 'ask' },
          mcp: { extra: 1 },
        },
      },
    ],
    [
      'a skill detail with objects for its texts and a null in its history',
      'skills/get',
      { id: 'k', name: { en: 'n' }, description: { text: 'd' }, source: null, history: [null, { at: 5, event: { e: 1 } }], uses: null, body: 7 },
      {
        id: 'k',
        name: '{"en":"n"}',
        description: '{"text":"d"}',
        source: '',
        history: [{ at: '5', event: '{"e":1}' }],
      },
    ],
    [
      'a skill detail whose body is absent, null or an object keeps no body',
      'skills/get',
      { id: 'k', name: 'n', description: '', source: 'user', history: [], extra: { body: null } },
      { id: 'k', name: 'n', description: '', source: 'user', history: [], extra: { body: null } },
    ],
    ['a skill detail whose body is null', 'skills/get', { id: 'k', body: null }, { id: 'k', name: '', description: '', source: '', history: [] }],
    ['a skill detail whose body is an object', 'skills/get', { id: 'k', body: { text: 'x' } }, { id: 'k', name: '', description: '', source: '', history: [] }],
    ['a skill detail whose body is empty keeps it empty', 'skills/get', { id: 'k', body: '' }, { id: 'k', name: '', description: '', source: '', history: [], body: '' }],
    ['a prompt answer whose turn id is a number', 'session/prompt', { accepted: true, turn_id: 42 }, { accepted: true, turn_id: '42' }],
    ['a prompt answer in wrong shapes', 'session/prompt', { accepted: 'yes', turn_id: { id: 1 }, extra: 1 }, { extra: 1 }],
    [
      'a skill list with null, an entry without id, a repeated id and a keyword list holding null',
      'skills/list',
      { skills: [null, { name: 'no id' }, { id: 'k', keywords: [null, 'x'], success_rate: Infinity }, { id: 'k' }] },
      { skills: [{ id: 'k', name: '', description: '', source: '', keywords: ['x'] }] },
    ],
    [
      'a group named by an object with members that are not ids',
      'groups/list',
      { groups: [null, { id: 'g', name: { x: 1 }, session_ids: [null, 's1', { id: 2 }] }] },
      { groups: [{ id: 'g', name: '{"x":1}', session_ids: ['s1'], created_at: '' }] },
    ],
    [
      'memory items without a usable id, a total that is not a number',
      'memory/list',
      { items: [{ id: 'one', content: 'x' }, { id: 2, content: null, confidence: NaN }], total: 'many' },
      { items: [{ id: 2, type: '', content: '' }] },
    ],
    [
      'evolution events and worktrees with missing fields',
      'evolution/list',
      { events: [{ id: 'e', kind: null, summary: ['a'], evidence: null }] },
      { events: [{ id: 'e', kind: '', created_at: '', summary: '["a"]' }] },
    ],
    [
      'a trace entry whose data is not an object and whose numbers are text',
      'trace/list',
      { events: [{ kind: 'turn_end', data: 'x' }, { kind: 'turn_end', data: { cost_usd: '1', usage: { input_tokens: null } } }] },
      {
        events: [
          { kind: 'turn_end', ts: '', data: {} },
          { kind: 'turn_end', ts: '', data: { usage: { input_tokens: 0, output_tokens: 0 } } },
        ],
      },
    ],
    [
      'a worktree list with null and numbers for texts',
      'worktree/list',
      { worktrees: [null, { path: 1, branch: null, created_at: null }] },
      { worktrees: [{ path: '1', branch: '' }] },
    ],
  ])('%s', (_name, method, raw, expected) => {
    expect(answer(method, raw)).toEqual(expected);
  });

  it('a very deep object where a text belongs becomes a short text, never a stack overflow', () => {
    const shaped = answer('session/list', { sessions: [{ session_id: 's', title: deep(6000) }] }) as {
      sessions: { title: string }[];
    };
    expect(shaped.sessions[0].title.length).toBeLessThanOrEqual(201);
    expect(shaped.sessions[0].title).toMatch(/^\{"a":\{"a":/);
  });

  it.each(['app/health', 'skills/get'])('%s answered by something other than a record fails the call', (method) => {
    for (const raw of [null, undefined, 'x', 3, [{ id: 'k' }]]) expect(() => answer(method, raw)).toThrow(`malformed answer to ${method}`);
  });

  it.each<[string, unknown]>([
    ['groups/list', { groups: [] }],
    ['memory/list', { items: [] }],
    ['trace/list', { events: [] }],
    ['session/list', {}],
    ['config/get', {}],
    ['session/prompt', {}],
  ])('%s answered by no object reads as an answer without members', (method, expected) => {
    for (const raw of [null, undefined, 'x', [1]]) expect(answer(method, raw)).toEqual(expected);
  });

  it('answers the front end does not read, and methods the protocol does not name, are passed on as they came', () => {
    expect(answer('session/interrupt', 'ok')).toBe('ok');
    expect(answer('no/such-method', { a: 1 })).toEqual({ a: 1 });
    expect(answer('toString', 5)).toBe(5);
  });

  it('no text field of a shaped record reads undefined, null or [object Object]', () => {
    const shaped = answer('app/health', {
      kernel_version: null,
      providers: [{ configured: null, name: undefined }],
      models: [{ id: 'm', provider: undefined, label: { a: 1 } }],
      workspace: null,
    });
    expect(textsIn(shaped).filter((t) => /^(undefined|null)$|\[object Object\]/.test(t))).toEqual([]);
  });
});

describe('events in malformed shapes', () => {
  it.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    [
      'numbers and objects for texts',
      { kind: 'tool_call_start', session_id: 's', call_id: 5, tool: null, args_preview: { path: '/x' } },
      { kind: 'tool_call_start', session_id: 's', call_id: '5', tool: '', args_preview: '{"path":"/x"}' },
    ],
    [
      'numbers that are not finite, usage that is not an object',
      { kind: 'turn_end', session_id: 's', turn_id: 't', cost_usd: 'x', duration_ms: Infinity, usage: 3 },
      { kind: 'turn_end', session_id: 's', turn_id: 't' },
    ],
    [
      'plan steps with null and objects, a session id that is an object',
      { kind: 'plan_update', session_id: { id: 1 }, turn_id: 't', steps: [null, 'a', { s: 1 }] },
      { kind: 'plan_update', turn_id: 't', steps: ['a', '{"s":1}'] },
    ],
    [
      'an approval whose argument preview is an object nested 6,000 levels deep',
      { kind: 'approval_request', session_id: 's', call_id: 'c', tool: 't', args_preview: deep(6000), reason: null },
      { kind: 'approval_request', session_id: 's', call_id: 'c', tool: 't', reason: '' },
    ],
  ])('%s', (_name, raw, expected) => {
    const shaped = kernelEvent(raw as KernelEvent) as Record<string, unknown>;
    expect(shaped).toMatchObject(expected);
    for (const key of Object.keys(shaped)) if (!(key in expected) && key !== 'args_preview') expect(key in raw).toBe(true);
    if (typeof raw.args_preview === 'object') expect(typeof shaped.args_preview).toBe('string');
  });
});
