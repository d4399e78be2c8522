import { describe, expect, it } from 'vitest';
import { ARGS_FORMAT_MAX, ARGS_MAX_DEPTH, ARGS_MAX_ROWS, parseArgs, queueArg, shownIndex } from './approvals';

describe('parseArgs', () => {
  it('flattens nested objects to dotted rows and pretty-prints with two spaces', () => {
    const preview = JSON.stringify({ path: 'src/a.ts', options: { force: true, depth: 2 } });
    const { rows, pretty } = parseArgs(preview);
    expect(rows).toEqual([
      { key: 'path', value: 'src/a.ts', hot: true },
      { key: 'options.force', value: 'true', hot: true },
      { key: 'options.depth', value: '2', hot: false },
    ]);
    expect(pretty).toBe('{\n  "path": "src/a.ts",\n  "options": {\n    "force": true,\n    "depth": 2\n  }\n}');
  });

  it.each([
    ['{"profile":"x"}', 'profile', true],
    ['{"Target_Dir":"x"}', 'Target_Dir', true],
    ['{"path":{"mode":"r"}}', 'path.mode', false],
    ['{"url":"http://x"}', 'url', true],
    ['{"name":"x"}', 'name', false],
  ])('%s gives key %s with hot %s', (preview, key, hot) => {
    expect(parseArgs(preview).rows).toEqual([expect.objectContaining({ key, hot })]);
  });

  it.each([
    ['{}', []],
    ['{"a":{}}', []],
    ['[1,2]', [{ key: '', value: '[1,2]', hot: false }]],
    ['"hello"', [{ key: '', value: 'hello', hot: false }]],
    ['null', [{ key: '', value: 'null', hot: false }]],
    ['{"n":null,"l":[1,{"a":2}],"f":1.5}', [
      { key: 'n', value: 'null', hot: false },
      { key: 'l', value: '[1,{"a":2}]', hot: false },
      { key: 'f', value: '1.5', hot: false },
    ]],
  ])('%s gives rows %j', (preview, rows) => {
    expect(parseArgs(preview).rows).toEqual(rows);
  });

  it('keeps a preview that is not JSON only as raw text', () => {
    expect(parseArgs('{"command": "rm -rf bu')).toEqual({ rows: [], pretty: '{"command": "rm -rf bu' });
  });
});

describe('shownIndex', () => {
  it.each([
    [0, 0, 0],
    [2, 3, 2],
    [2, 2, 1],
    [5, 1, 0],
    [1, 0, 0],
  ])('chosen %i of %i shows %i', (idx, n, want) => expect(shownIndex(idx, n)).toBe(want));
});

describe('queueArg', () => {
  it('keeps exactly 34 units of a long preview', () => {
    expect(queueArg('a'.repeat(50))).toBe('a'.repeat(34));
    expect(queueArg('short')).toBe('short');
  });
});

describe('parseArgs with previews of any depth and size', () => {
  const nested = (levels: number) => '{"a":'.repeat(levels) + '1' + '}'.repeat(levels);

  it.each([
    ['nested 6,000 levels deep', nested(6000)],
    ['a list nested 6,000 levels deep', '['.repeat(6000) + ']'.repeat(6000)],
    ['a 1 MiB argument', JSON.stringify({ content: 'x'.repeat(1 << 20) })],
    ['100,000 keys', JSON.stringify(Object.fromEntries(Array.from({ length: 100_000 }, (_, i) => [`k${i}`, i])))],
  ])('%s gives bounded rows and text', (_name, preview) => {
    const { rows, pretty } = parseArgs(preview);
    expect(rows.length).toBeLessThanOrEqual(ARGS_MAX_ROWS);
    expect(pretty.length).toBeLessThanOrEqual(ARGS_FORMAT_MAX + 1);
    expect(rows.every((r) => r.key.split('.').length <= ARGS_MAX_DEPTH && r.value.length <= 401)).toBe(true);
  });

  it('cuts a preview over the limit before parsing: the raw text stays readable', () => {
    const { rows, pretty } = parseArgs('{"command":"' + 'y'.repeat(ARGS_FORMAT_MAX) + '"}');
    expect(rows).toEqual([]);
    expect(pretty.startsWith('{"command":"yyy')).toBe(true);
    expect(pretty.endsWith('…')).toBe(true);
  });

  it('shows nesting past the depth limit as a short JSON text in the last row', () => {
    const { rows, pretty } = parseArgs(nested(40));
    expect(rows).toHaveLength(1);
    expect(rows[0].key.split('.')).toHaveLength(ARGS_MAX_DEPTH);
    expect(rows[0].value).toMatch(/^\{"a":\{"a":.*…/);
    expect(pretty).toContain('{…}');
  });
});
