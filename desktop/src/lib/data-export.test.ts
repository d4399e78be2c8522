import { describe, expect, it } from 'vitest';
import type { KernelConfig, MemoryItem } from '@tidewright/shared/types';
import { dataExportText, isSecretName, maskConfigSecrets } from './data-export';

const KEY40 = 'sk-' + 'a'.repeat(33) + 'Z9y8';
const MASKED40 = '•'.repeat(20) + 'Z9y8';

describe('data export', () => {
  const config = {
    model: { provider: 'openai', id: 'gpt-4o' },
    providers: { openai: { base_url: 'https://api.openai.com/v1', model: 'gpt-4o', api_key: KEY40 }, xiaomi: { api_key: '' } },
    mcp: {
      servers: [
        { id: 'gh', name: 'GitHub', command: 'npx', args: [], env: [{ key: 'GITHUB_TOKEN', value: 'ghp_1234567890' }, { key: 'DEBUG', value: '1' }], enabled: true },
      ],
    },
    search: { auth_token: 'tok-abcdefghijkl', max_tokens: 4096 },
    ssh_hosts: [{ id: 'h', name: 'box', host: 'example.org', user: 'me', port: 22, key_path: '~/.ssh/id_ed25519' }],
  } as unknown as KernelConfig;

  it('masks provider keys, every MCP environment value and other secret-named texts, and lists them', () => {
    const { config: safe, masked } = maskConfigSecrets(config);
    expect((safe.providers as Record<string, { api_key: string }>).openai.api_key).toBe(MASKED40);
    expect((safe.providers as Record<string, { api_key: string }>).xiaomi.api_key).toBe('');
    const env = (safe.mcp as { servers: { env: { key: string; value: string }[] }[] }).servers[0].env;
    expect(env).toEqual([
      { key: 'GITHUB_TOKEN', value: '••••••••••7890' },
      { key: 'DEBUG', value: '•' },
    ]);
    expect(safe.search).toEqual({ auth_token: '••••••••••••ijkl', max_tokens: 4096 });
    // What is not a secret stays as it is.
    expect(safe.ssh_hosts).toEqual(config.ssh_hosts);
    expect(safe.model).toEqual(config.model);
    expect(masked).toEqual([
      'providers.openai.api_key',
      'mcp.servers[0].env[0].value',
      'mcp.servers[0].env[1].value',
      'search.auth_token',
    ]);
    // The store's configuration is not touched.
    expect((config.providers as Record<string, { api_key: string }>).openai.api_key).toBe(KEY40);
  });

  it('masks an environment kept as a map too', () => {
    const { config: safe, masked } = maskConfigSecrets({ mcp: { servers: [{ id: 'x', env: { API_TOKEN: 'abcdefghijklmn' } }] } });
    expect((safe.mcp as { servers: { env: Record<string, string> }[] }).servers[0].env).toEqual({ API_TOKEN: '••••••••••klmn' });
    expect(masked).toEqual(['mcp.servers[0].env.API_TOKEN']);
  });

  it.each([
    ['api_key', true],
    ['apiKey', true],
    ['client_secret', true],
    ['password', true],
    ['access_token', true],
    ['max_tokens', false],
    ['key_path', false],
    ['tokenizer', false],
  ])('%s is a secret name: %s', (name, secret) => {
    expect(isSecretName(name)).toBe(secret);
  });

  it('writes version, time, configuration, at most 100 memory items and the masked paths, in this order', () => {
    const memory = Array.from({ length: 120 }, (_, i) => ({ id: i, type: 'semantic', content: 'm' + i, summary: '', source: '', confidence: 1 })) as MemoryItem[];
    const text = dataExportText(config, memory, new Date(Date.UTC(2026, 0, 2, 3, 4, 5, 6)));
    const file = JSON.parse(text);
    expect(Object.keys(file)).toEqual(['version', 'exported_at', 'config', 'memory', 'masked_fields']);
    expect(file.version).toBe(1);
    expect(file.exported_at).toBe('2026-01-02T03:04:05.006Z');
    expect(file.memory).toHaveLength(100);
    expect(text).not.toContain(KEY40);
    expect(text).not.toContain('ghp_1234567890');
    expect(text).toContain(MASKED40);
    expect(text.split('\n')[1]).toBe('  "version": 1,');
  });

  it('without a configuration or memory the file holds empty ones', () => {
    const file = JSON.parse(dataExportText(null, null, new Date(0)));
    expect(file).toEqual({ version: 1, exported_at: '1970-01-01T00:00:00.000Z', config: {}, memory: [], masked_fields: [] });
  });
});
