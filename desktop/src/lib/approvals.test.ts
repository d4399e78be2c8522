import { describe, expect, it } from 'vitest';
import { parseArgs, queueArg, shownIndex } from './approvals';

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
