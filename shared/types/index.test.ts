import { describe, expect, it } from 'vitest';
import { isKind, isKnownEvent, parseEvent, type KernelEvent } from './index';

describe('parseEvent', () => {
  it.each([
    ['a notification carrying the event in params', { jsonrpc: '2.0', method: 'event', params: { kind: 'status', text: 'hi' } }, { kind: 'status', text: 'hi' }],
    ['a bare event object', { kind: 'turn_start', session_id: 's1' }, { kind: 'turn_start', session_id: 's1' }],
    ['an unknown kind with unknown members, kept whole', { kind: 'future_kind', extra: { a: [1] } }, { kind: 'future_kind', extra: { a: [1] } }],
  ])('accepts %s', (_name, value, expected) => {
    expect(parseEvent(value)).toEqual(expected);
  });

  it('answers the params object itself, unchanged', () => {
    const params = { kind: 'status', text: 'x', session_id: 's', novel: 1 };
    expect(parseEvent({ method: 'rpc', params })).toBe(params);
  });

  it.each([
    ['null', null],
    ['a number', 42],
    ['a string', 'status'],
    ['an array', [{ kind: 'status' }]],
    ['an object without kind', { text: 'x' }],
    ['a non-text kind', { kind: 3 }],
    ['params without a text kind even though the outer object has one', { kind: 'status', params: { text: 'x' } }],
  ])('drops %s', (_name, value) => {
    expect(parseEvent(value)).toBeUndefined();
  });

  it('falls back to the value itself when params is null or not an object', () => {
    expect(parseEvent({ kind: 'error', message: 'm', params: null })).toEqual({ kind: 'error', message: 'm', params: null });
    expect(parseEvent({ kind: 'error', message: 'm', params: 'p' })).toEqual({ kind: 'error', message: 'm', params: 'p' });
  });
});

describe('isKind', () => {
  const delta: KernelEvent = { kind: 'assistant_delta', session_id: 's', text: 'he' };

  it('answers the event when the kind matches and nothing otherwise', () => {
    expect(isKind(delta, 'assistant_delta')?.text).toBe('he');
    expect(isKind(delta, 'assistant_message')).toBeUndefined();
    expect(isKind(undefined, 'status')).toBeUndefined();
  });

  it('lets an unknown kind pass every test without effect', () => {
    const other: KernelEvent = { kind: 'telemetry', text: 'x' };
    expect(isKnownEvent(other)).toBe(false);
    expect(isKind(other, 'status')).toBeUndefined();
    expect(isKnownEvent(delta)).toBe(true);
  });
});
