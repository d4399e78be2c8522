// The bring-your-own-key providers: the built-in list, the drafts the usage
// panel edits, the `providers` value its saves send, and the masked form of a key.
import type { KernelConfig, ProviderConfig } from '@tidewright/shared/types';

export interface ProviderSpec {
  /** The key under the configuration's `providers`. */
  id: string;
  label: string;
  baseUrl: string;
  model: string;
}

/** Built-in providers in display order; each vendor's public OpenAI-compatible endpoint. */
export const PROVIDERS: readonly ProviderSpec[] = [
  { id: 'xiaomi', label: '小米 MiMo', baseUrl: 'https://api.xiaomimimo.com/v1', model: 'mimo-v2.6-pro' },
  { id: 'openai', label: 'OpenAI', baseUrl: 'https://api.openai.com/v1', model: 'gpt-4o' },
  { id: 'deepseek', label: 'DeepSeek', baseUrl: 'https://api.deepseek.com/v1', model: 'deepseek-chat' },
  {
    id: 'qwen-dashscope',
    label: '通义千问',
    baseUrl: 'https://dashscope.aliyuncs.com/compatible-mode/v1',
    model: 'qwen-max',
  },
  { id: 'zhipu', label: '智谱 GLM', baseUrl: 'https://open.bigmodel.cn/api/paas/v4', model: 'glm-4-plus' },
  { id: 'moonshot-kimi', label: 'Kimi / Moonshot', baseUrl: 'https://api.moonshot.cn/v1', model: 'moonshot-v1-8k' },
  { id: 'minimax', label: 'MiniMax', baseUrl: 'https://api.minimax.chat/v1', model: 'MiniMax-Text-01' },
  { id: 'siliconflow', label: 'SiliconFlow', baseUrl: 'https://api.siliconflow.cn/v1', model: 'deepseek-ai/DeepSeek-V3' },
  { id: 'custom', label: '自定义（OpenAI 兼容）', baseUrl: 'http://127.0.0.1:11434/v1', model: 'custom-model' },
];

/** The panel's editable copy of one provider. */
export interface ProviderDraft {
  base_url: string;
  model: string;
  api_key: string;
}

export type ProviderDrafts = Record<string, ProviderDraft>;

/** A sample in the form of an API key, for the key fields' placeholder. */
export const API_KEY_PLACEHOLDER = 'sk-xxxxxxxxxxxxxxxxxxxxxxxx';

/** The displayed form of a key: bullets, and the last four characters of a key longer than eight. */
export function maskKey(key: string): string {
  if (key.length <= 8) return '•'.repeat(key.length);
  return '•'.repeat(Math.min(20, key.length - 4)) + key.slice(-4);
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

/** The configuration's `providers` map, empty when it holds none. */
export function storedProviders(config: KernelConfig | null | undefined): Record<string, unknown> {
  return isObject(config?.providers) ? config.providers : {};
}

/**
 * The drafts: one per built-in provider, its stored fields over its defaults,
 * then one per stored entry under any other id, with its stored fields as they are.
 */
export function providerDrafts(config: KernelConfig | null | undefined): ProviderDrafts {
  const stored = storedProviders(config);
  const drafts: ProviderDrafts = {};
  for (const spec of PROVIDERS) {
    const found = stored[spec.id];
    const entry = isObject(found) ? found : {};
    drafts[spec.id] = {
      base_url: text(entry.base_url) || spec.baseUrl,
      model: text(entry.model) || spec.model,
      api_key: text(entry.api_key),
    };
  }
  for (const [id, entry] of Object.entries(stored)) {
    if (id in drafts || !isObject(entry)) continue;
    drafts[id] = { base_url: text(entry.base_url), model: text(entry.model), api_key: text(entry.api_key) };
  }
  return drafts;
}

/** The drafts with one provider's key set; a provider without a draft gets one with empty fields. */
export function withApiKey(drafts: ProviderDrafts, id: string, apiKey: string): ProviderDrafts {
  const draft = drafts[id] ?? { base_url: '', model: '', api_key: '' };
  return { ...drafts, [id]: { ...draft, api_key: apiKey } };
}

/**
 * The `providers` value a provider save sends: every stored entry, each
 * draft's three fields laid over its stored entry, so that entries under
 * other ids and fields the panel does not edit survive the save.
 */
export function providersPatch(config: KernelConfig | null | undefined, drafts: ProviderDrafts): Record<string, ProviderConfig> {
  const stored = storedProviders(config);
  const out: Record<string, ProviderConfig> = { ...(stored as Record<string, ProviderConfig>) };
  for (const [id, draft] of Object.entries(drafts)) {
    const found = stored[id];
    const entry = isObject(found) ? found : {};
    out[id] = { ...entry, base_url: draft.base_url, model: draft.model, api_key: draft.api_key };
  }
  return out;
}
