import { describe, expect, it } from 'vitest';
import type { KernelConfig } from '@tidewright/shared/types';
import type { McpServer } from './settings-schema';
import { applyServerJson, argsText, duplicateIds, newServer, readServers, serverJson, splitArgs } from './mcp-servers';

const cfg = (c: Record<string, unknown>) => c as KernelConfig;
const server = (id: string, more: Partial<McpServer> = {}): McpServer => ({
  id,
  name: id,
  command: 'npx',
  args: [],
  env: [],
  enabled: true,
  ...more,
});

describe('reading mcp.servers', () => {
  it.each<[string, KernelConfig | null, McpServer[]]>([
    ['no configuration', null, []],
    ['servers stored as an object', cfg({ mcp: { servers: { a: 1 } } }), []],
    ['servers stored as text', cfg({ mcp: { servers: 'files' } }), []],
    ['entries that are not objects', cfg({ mcp: { servers: [null, 'x', 3, { id: 'a' }] } }), [server('a', { name: '', command: '' })]],
    [
      'members of other shapes',
      cfg({ mcp: { servers: [{ id: 7, name: null, command: 'uvx', args: 'a b', env: 'K=v', enabled: 'no' }] } }),
      [server('7', { name: '', command: 'uvx' })],
    ],
    [
      'lists with stray items',
      cfg({ mcp: { servers: [{ id: 'a', name: 'A', command: 'npx', args: ['-y', 2, null], env: [{ key: 'K', value: 'v' }, 'x'], enabled: false }] } }),
      [server('a', { name: 'A', args: ['-y', '2'], env: [{ key: 'K', value: 'v' }], enabled: false })],
    ],
    [
      'an environment stored as a map of names',
      cfg({ mcp: { servers: [{ id: 'a', name: 'a', command: 'npx', env: { TOKEN: 'x', LEVEL: 2 } }] } }),
      [server('a', { env: [{ key: 'TOKEN', value: 'x' }, { key: 'LEVEL', value: '2' }] })],
    ],
  ])('%s', (_name, config, want) => {
    expect(readServers(config)).toEqual(want);
  });

  it('keeps members the schema does not know', () => {
    expect(readServers(cfg({ mcp: { servers: [{ id: 'a', transport: 'sse' }] } }))[0]).toMatchObject({ id: 'a', transport: 'sse' });
  });
});

describe('the arguments field', () => {
  it.each([
    ['-y pkg', ['-y', 'pkg']],
    ['-y ', ['-y']],
    ['  -y \t\n pkg  ', ['-y', 'pkg']],
    ['a\u3000b\u00a0c', ['a', 'b', 'c']],
    ['', []],
  ])('%j stores %j', (text, args) => {
    expect(splitArgs(text)).toEqual(args);
  });

  it('shows stored arguments joined with single spaces', () => {
    expect(argsText(['-y', '@scope/pkg', '.'])).toBe('-y @scope/pkg .');
  });
});

describe('the JSON editor', () => {
  const base = server('files', { args: ['-y'] });

  it('opens on the server written with two spaces', () => {
    expect(serverJson(base)).toBe(JSON.stringify(base, null, 2));
    expect(serverJson(base).split('\n')[1]).toBe('  "id": "files",');
  });

  it('lays an object over the server one level deep, unknown members added', () => {
    const edit = applyServerJson(base, '{"command": "uvx", "args": ["a", "b"], "transport": {"kind": "sse"}}');
    expect(edit).toEqual({ ok: true, server: { ...base, command: 'uvx', args: ['a', 'b'], transport: { kind: 'sse' } } });
  });

  it.each([
    ['unfinished text', '{"command": "uv', 'JSON 尚不完整或有误'],
    ['a list', '[1, 2]', '须为一个 JSON 对象'],
    ['null', 'null', '须为一个 JSON 对象'],
    ['args as text', '{"args": "-y pkg"}', '「args」须为文本列表'],
    ['args with a number', '{"args": ["-y", 1]}', '「args」须为文本列表'],
    ['env as a map', '{"env": {"K": "v"}}', '「env」须为由 {key, value} 组成的列表'],
    ['env without a value', '{"env": [{"key": "K"}]}', '「env」须为由 {key, value} 组成的列表'],
    ['an id that is no text', '{"id": 3}', '「id」须为文本'],
    ['enabled as text', '{"enabled": "yes"}', '「enabled」须为布尔值（true 或 false）'],
  ])('%s leaves the server as it was', (_name, text, reason) => {
    expect(applyServerJson(base, text)).toEqual({ ok: false, reason });
  });
});

describe('new servers and their ids', () => {
  it.each([
    ['an empty list', [], 'server-1'],
    ['server-1 and server-2', [server('server-1'), server('server-2')], 'server-3'],
    ['server-2 left after server-1 was deleted', [server('server-2')], 'server-3'],
    ['ids of their own', [server('files'), server('search')], 'server-3'],
  ])('after %s the new id is %s', (_name, servers, id) => {
    expect(newServer(servers)).toEqual({ id, name: '新服务器', command: 'npx', args: [], env: [], enabled: true });
  });

  it('names each id held more than once, once, in list order', () => {
    expect(duplicateIds([server('b'), server('a'), server('b'), server('a'), server('b'), server('c')])).toEqual(['b', 'a']);
    expect(duplicateIds([server('a'), server('b')])).toEqual([]);
  });
});
