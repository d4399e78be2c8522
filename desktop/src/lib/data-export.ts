// The account panel's data export: the configuration and the loaded memory as
// JSON, with every secret the configuration carries in its masked form.
import type { KernelConfig, MemoryItem } from '@tidewright/shared/types';
import { maskKey } from './providers';

export const DATA_EXPORT_NAME = 'tidewright-data-export.json';
export const EXPORT_MEMORY_LIMIT = 100;

type Json = unknown;

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** Member names that hold a secret wherever they stand: api_key, token, secret, password… */
const SECRET_NAME = /(^|[_-])(api[_-]?key|apikey|access[_-]?key|private[_-]?key|token|secret|password|passwd)($|[_-])/i;

export function isSecretName(name: string): boolean {
  return SECRET_NAME.test(name);
}

interface Masking {
  masked: string[];
}

function maskAt(value: Json, path: string, state: Masking): Json {
  if (typeof value !== 'string' || value === '') return value;
  state.masked.push(path);
  return maskKey(value);
}

/** An MCP server's environment with every value masked, whatever its variable is called. */
function maskEnv(env: Json, path: string, state: Masking): Json {
  if (Array.isArray(env)) {
    return env.map((entry, i) =>
      isObject(entry) ? { ...entry, value: maskAt(entry.value, `${path}[${i}].value`, state) } : entry,
    );
  }
  if (isObject(env)) {
    return Object.fromEntries(Object.entries(env).map(([name, v]) => [name, maskAt(v, `${path}.${name}`, state)]));
  }
  return env;
}

const MCP_SERVER_PATH = /^mcp\.servers\[\d+\]$/;

/**
 * A copy of `value` with the strings under secret member names masked, and
 * an MCP server's environment masked whole.
 */
function maskNamed(value: Json, path: string, state: Masking): Json {
  if (Array.isArray(value)) return value.map((item, i) => maskNamed(item, `${path}[${i}]`, state));
  if (!isObject(value)) return value;
  return Object.fromEntries(
    Object.entries(value).map(([name, member]) => {
      const at = path ? `${path}.${name}` : name;
      if (name === 'env' && MCP_SERVER_PATH.test(path)) return [name, maskEnv(member, at, state)];
      if (isSecretName(name) && typeof member === 'string') return [name, maskAt(member, at, state)];
      return [name, maskNamed(member, at, state)];
    }),
  );
}

/**
 * The configuration with its secrets masked (`maskKey`): every provider's
 * `api_key`, every MCP server's environment value, and any other text under a
 * member named like a secret. `masked` lists the paths that were masked.
 */
export function maskConfigSecrets(config: KernelConfig | null | undefined): { config: Record<string, Json>; masked: string[] } {
  const state: Masking = { masked: [] };
  return { config: maskNamed(config ?? {}, '', state) as Record<string, Json>, masked: state.masked };
}

/**
 * The export file's text: `version`, `exported_at`, `config`, `memory`, then
 * `masked_fields`, the configuration paths whose values the file holds masked.
 */
export function dataExportText(
  config: KernelConfig | null | undefined,
  memory: readonly MemoryItem[] | null | undefined,
  now: Date,
): string {
  const { config: safe, masked } = maskConfigSecrets(config);
  const file = {
    version: 1,
    exported_at: now.toISOString(),
    config: safe,
    memory: (memory ?? []).slice(0, EXPORT_MEMORY_LIMIT),
    masked_fields: masked,
  };
  return JSON.stringify(file, null, 2);
}
