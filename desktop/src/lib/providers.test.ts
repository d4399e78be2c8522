import { describe, expect, it } from 'vitest';
import type { KernelConfig } from '@tidewright/shared/types';
import { PROVIDERS, maskKey, providerDrafts, providersPatch, withApiKey } from './providers';

describe('maskKey', () => {
  it.each([
    ['', ''],
    ['abcdef', '••••••'],
    ['abcdefgh', '••••••••'],
    ['abcdefghij', '••••••ghij'],
    ['k'.repeat(36) + 'WXYZ', '•'.repeat(20) + 'WXYZ'],
  ])('%j is shown as %j', (key, shown) => {
    expect(maskKey(key)).toBe(shown);
  });
});

describe('provider drafts and saves', () => {
  const config = {
    providers: {
      deepseek: { api_key: 'sk-deep', model: 'deepseek-reasoner', priority: 2 },
      anthropic: { base_url: 'https://claude.example/v1', model: 'claude-x', api_key: 'sk-ant', region: 'eu' },
      broken: 'not an object',
    },
  } as unknown as KernelConfig;

  it('built-in providers take their stored fields over the defaults; other stored ids keep their values', () => {
    const drafts = providerDrafts(config);
    expect(Object.keys(drafts)).toEqual([...PROVIDERS.map((p) => p.id), 'anthropic']);
    expect(drafts.deepseek).toEqual({ base_url: 'https://api.deepseek.com/v1', model: 'deepseek-reasoner', api_key: 'sk-deep' });
    expect(drafts.openai).toEqual({ base_url: 'https://api.openai.com/v1', model: 'gpt-4o', api_key: '' });
    expect(drafts.anthropic).toEqual({ base_url: 'https://claude.example/v1', model: 'claude-x', api_key: 'sk-ant' });
  });

  it('saving one key keeps every other key, the entries under unknown ids and the fields the panel does not edit', () => {
    const drafts = withApiKey(providerDrafts(config), 'openai', 'sk-open');
    const saved = providersPatch(config, drafts);
    expect(saved.openai).toEqual({ base_url: 'https://api.openai.com/v1', model: 'gpt-4o', api_key: 'sk-open' });
    expect(saved.deepseek).toEqual({
      base_url: 'https://api.deepseek.com/v1',
      model: 'deepseek-reasoner',
      api_key: 'sk-deep',
      priority: 2,
    });
    expect(saved.anthropic).toEqual({ base_url: 'https://claude.example/v1', model: 'claude-x', api_key: 'sk-ant', region: 'eu' });
    expect(saved.broken).toBe('not an object');
    expect(Object.keys(saved)).toHaveLength(PROVIDERS.length + 2);
  });

  it('a key typed for an active provider without a draft makes one with empty endpoint and model', () => {
    const drafts = withApiKey(providerDrafts(null), 'ollama', 'local-key');
    expect(drafts.ollama).toEqual({ base_url: '', model: '', api_key: 'local-key' });
    expect(providersPatch(null, drafts).ollama).toEqual({ base_url: '', model: '', api_key: 'local-key' });
  });
});
