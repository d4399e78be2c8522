// The MCP panel's logic: reading `mcp.servers`, the arguments field, the
// per-server JSON editor, new servers and the uniqueness of their ids.
import type { KernelConfig } from '@tidewright/shared/types';
import { slice, type McpServer } from './settings-schema';
import { isPlainObject, objectListOf, textListOf, textOf } from './config-values';

export type EnvPair = McpServer['env'][number];

/** Stored environment pairs; a stored map of names to values reads as its pairs. */
function envOf(value: unknown): EnvPair[] {
  if (isPlainObject(value)) return Object.entries(value).map(([key, v]) => ({ key, value: textOf(v) }));
  return objectListOf(value).map((pair) => ({ ...pair, key: textOf(pair.key), value: textOf(pair.value) }));
}

/** One stored server in the schema's shape; members the schema does not know stay. */
export function serverOf(raw: Record<string, unknown>): McpServer {
  return {
    ...raw,
    id: textOf(raw.id),
    name: textOf(raw.name),
    command: textOf(raw.command),
    args: textListOf(raw.args),
    env: envOf(raw.env),
    enabled: raw.enabled !== false,
  };
}

/** The configured servers; a stored `servers` that is not a list reads as none, entries that are not objects are skipped. */
export function readServers(config: KernelConfig | null | undefined): McpServer[] {
  return objectListOf(slice(config, 'mcp').servers).map(serverOf);
}

/** The arguments field's text as the server's `args`: split at runs of white space, empty pieces dropped. */
export function splitArgs(text: string): string[] {
  return text.split(/\s+/).filter((piece) => piece !== '');
}

/** The arguments field's text when it is shown afresh. */
export function argsText(args: readonly string[]): string {
  return args.join(' ');
}

/** The JSON editor's text when it opens. */
export function serverJson(server: McpServer): string {
  return JSON.stringify(server, null, 2);
}

const isText = (v: unknown) => typeof v === 'string';
const isEnvPair = (v: unknown) => isPlainObject(v) && isText(v.key) && isText(v.value);

/** The shape each known member must have; a wrong one would break the row's next render. */
const MEMBER_SHAPES: readonly { key: keyof McpServer; ok: (v: unknown) => boolean; want: string }[] = [
  { key: 'id', ok: isText, want: '文本' },
  { key: 'name', ok: isText, want: '文本' },
  { key: 'command', ok: isText, want: '文本' },
  { key: 'args', ok: (v) => Array.isArray(v) && v.every(isText), want: '文本列表' },
  { key: 'env', ok: (v) => Array.isArray(v) && v.every(isEnvPair), want: '由 {key, value} 组成的列表' },
  { key: 'enabled', ok: (v) => typeof v === 'boolean', want: '布尔值（true 或 false）' },
];

export type JsonEdit = { ok: true; server: McpServer } | { ok: false; reason: string };

/**
 * A JSON editor change: a JSON object is laid over the server one level deep
 * (unknown members are added); text that does not parse, is not an object, or
 * gives a known member the wrong shape leaves the server as it was.
 */
export function applyServerJson(server: McpServer, text: string): JsonEdit {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return { ok: false, reason: 'JSON 尚不完整或有误' };
  }
  if (!isPlainObject(parsed)) return { ok: false, reason: '须为一个 JSON 对象' };
  for (const shape of MEMBER_SHAPES) {
    if (shape.key in parsed && !shape.ok(parsed[shape.key])) {
      return { ok: false, reason: `「${shape.key}」须为${shape.want}` };
    }
  }
  return { ok: true, server: { ...server, ...parsed } as McpServer };
}

/** A new server, numbered after the list's length and past any id already taken. */
export function newServer(servers: readonly McpServer[]): McpServer {
  const taken = new Set(servers.map((s) => s.id));
  let n = servers.length + 1;
  while (taken.has('server-' + n)) n += 1;
  return { id: 'server-' + n, name: '新服务器', command: 'npx', args: [], env: [], enabled: true };
}

/** Ids held by more than one server, each once, in list order. */
export function duplicateIds(servers: readonly McpServer[]): string[] {
  const seen = new Set<string>();
  const twice = new Set<string>();
  for (const { id } of servers) {
    if (seen.has(id)) twice.add(id);
    seen.add(id);
  }
  return [...twice];
}

/** The server's name, or its id when the name is empty. */
export function serverLabel(server: McpServer): string {
  return server.name || server.id;
}
