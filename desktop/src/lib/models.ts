// The model catalogue, the demo-model test and the helpers behind the model
// pickers and the configuration writes their choices make. Pure functions.
import type { KernelConfig, KernelModel } from '@tidewright/shared/types';

/** How a configured or listed model is read here. */
export interface ModelRefLite {
  provider?: string;
  id?: string;
}

/** The kernel's built-in deterministic model ("Mock Deterministic"). */
export const DEMO_MODEL: Readonly<Required<ModelRefLite>> = Object.freeze({ provider: 'mock', id: 'mock-1' });
export const DEMO_MODEL_LABEL = 'Mock Deterministic';
export const DEMO_SUFFIX = '（演示模式）';

export type EffortValue = 'low' | 'medium' | 'high' | 'xhigh' | 'max';

export const EFFORT_LEVELS: readonly { value: EffortValue; label: string }[] = [
  { value: 'low', label: '低' },
  { value: 'medium', label: '中' },
  { value: 'high', label: '高' },
  { value: 'xhigh', label: '较高' },
  { value: 'max', label: '最高' },
];

/** One catalogue row; capability fields hold published figures only. */
export interface ModelSpec {
  provider: string;
  id: string;
  label: string;
  contextK?: number;
  outputK?: number;
  image?: boolean;
  efforts?: readonly EffortValue[];
  contextOptions?: readonly number[];
}

/** One entry of a model list: `value` is the model's key, provider:id. */
export interface ModelOption {
  value: string;
  label: string;
}

const row = (provider: string, id: string, label: string, extra: Partial<ModelSpec> = {}): ModelSpec => ({
  provider,
  id,
  label,
  ...extra,
});

export const MODEL_CATALOG: readonly ModelSpec[] = [
  row('xiaomi', 'mimo-v2.6-pro', '小米 MiMo v2.6 Pro'),
  row('xiaomi', 'mimo-v2.6', '小米 MiMo v2.6'),
  row('deepseek', 'deepseek-chat', 'DeepSeek V3'),
  row('deepseek', 'deepseek-reasoner', 'DeepSeek R1'),
  row('qwen-dashscope', 'qwen-max', '通义千问 Qwen-Max'),
  row('qwen-dashscope', 'qwen-plus', '通义千问 Qwen-Plus'),
  row('qwen-dashscope', 'qwen3-coder-plus', 'Qwen3 Coder Plus'),
  row('zhipu', 'glm-4.6', '智谱 GLM-4.6'),
  row('zhipu', 'glm-4.5-air', '智谱 GLM-4.5 Air'),
  row('moonshot-kimi', 'kimi-k2', 'Kimi K2'),
  row('moonshot-kimi', 'moonshot-v1-128k', 'Kimi Moonshot v1 128K'),
  row('doubao', 'doubao-pro-32k', '豆包 Doubao Pro'),
  row('minimax', 'MiniMax-Text-01', 'MiniMax Text-01'),
  row('minimax', 'abab6.5s-chat', 'MiniMax abab6.5s'),
  row('baichuan', 'Baichuan4', '百川 Baichuan 4'),
  row('01ai', 'yi-lightning', '零一万物 Yi-Lightning'),
  row('01ai', 'yi-large', '零一万物 Yi-Large'),
  row('tencent', 'hunyuan-turbos-latest', '腾讯混元 TurboS'),
  row('iflytek', 'spark-4.0-ultra', '讯飞星火 4.0 Ultra'),
  row('stepfun', 'step-5', '阶跃星辰 Step-5', {
    contextK: 1024,
    outputK: 64,
    image: true,
    efforts: ['low', 'medium', 'high', 'xhigh', 'max'],
    contextOptions: [512000, 1048576],
  }),
  row('stepfun', 'step-5-preview', '阶跃星辰 Step-5 Preview', {
    contextK: 1024,
    outputK: 64,
    image: true,
    efforts: ['low', 'medium', 'high'],
    contextOptions: [512000, 1048576],
  }),
  row('stepfun', 'step-3.7-flash', '阶跃星辰 Step-3.7 Flash', { efforts: ['low', 'medium', 'high'] }),
  row('stepfun', 'step-3.5-flash', '阶跃星辰 Step-3.5 Flash'),
  row('stepfun', 'step-1o-turbo-vision', '阶跃星辰 Step-1o Turbo Vision', { contextK: 32, outputK: 32, image: true }),
  row('siliconflow', 'deepseek-ai/DeepSeek-V3', 'SiliconFlow DeepSeek V3'),
  row('ollama', 'qwen3:8b', 'Ollama Qwen3 8B（本地）'),
  row('openai', 'gpt-5.2', 'OpenAI GPT-5.2'),
  row('openai', 'gpt-4.1', 'OpenAI GPT-4.1'),
  row('openai', 'o3', 'OpenAI o3'),
  row('openai', 'o4-mini', 'OpenAI o4-mini'),
  row('anthropic', 'claude-sonnet-4.5', 'Claude Sonnet 4.5'),
  row('anthropic', 'claude-opus-4.1', 'Claude Opus 4.1'),
  row('anthropic', 'claude-haiku-4.5', 'Claude Haiku 4.5'),
  row('google', 'gemini-2.5-pro', 'Gemini 2.5 Pro'),
  row('google', 'gemini-2.5-flash', 'Gemini 2.5 Flash'),
  row('xai', 'grok-4', 'xAI Grok 4'),
  row('meta', 'llama-4-maverick', 'Llama 4 Maverick'),
  row('mistral', 'mistral-large-latest', 'Mistral Large'),
  row('cohere', 'command-r-plus', 'Cohere Command R+'),
];

const text = (v: unknown): string => (typeof v === 'string' ? v : '');

/** A model's key: its provider, a colon and its id. */
export function modelKey(model: ModelRefLite): string {
  return text(model.provider) + ':' + text(model.id);
}

/** Splits a key at its first colon; the id keeps any further colons. */
export function splitModelKey(key: string): { provider: string; id: string } {
  const at = key.indexOf(':');
  return at < 0 ? { provider: key, id: '' } : { provider: key.slice(0, at), id: key.slice(at + 1) };
}

/** True for the demo model, and for no model at all (the kernel then uses the demo model). */
export function isDemoModel(model?: ModelRefLite | null): boolean {
  if (!model) return true;
  const provider = text(model.provider).toLowerCase();
  const id = text(model.id).toLowerCase();
  if (provider === '' && id === '') return true;
  return provider === 'mock' || provider === 'demo' || id.startsWith('mock');
}

/** The label, marked when the model (a reference or a key) is a demo model. */
export function modelLabelOf(label: string, model?: ModelRefLite | string | null): string {
  if (model == null || model === '') return label;
  const ref = typeof model === 'string' ? splitModelKey(model) : { provider: text(model.provider), id: text(model.id) };
  return isDemoModel(ref) ? label + DEMO_SUFFIX : label;
}

export function effortLabel(effort?: string | null): string {
  return EFFORT_LEVELS.find((level) => level.value === effort)?.label ?? '';
}

/** The capability line under a catalogue row: only the figures it has. */
export function specSubtitle(spec?: ModelSpec | null): string {
  if (!spec) return '';
  const parts: string[] = [];
  if (spec.contextK) parts.push(`${spec.contextK}K 上下文`);
  if (spec.outputK) parts.push(`${spec.outputK}K 输出`);
  if (spec.image) parts.push('支持图片');
  return parts.join(' · ');
}

const MIB = 1048576;

/** A context window in tokens as a short text: whole M from 1048576 on, else rounded K. */
export function fmtContext(tokens: number): string {
  if (tokens >= MIB) return String(tokens / MIB) + 'M';
  return String(Math.round(tokens / 1024)) + 'K';
}

export function specOf(key: string): ModelSpec | undefined {
  return MODEL_CATALOG.find((spec) => modelKey(spec) === key);
}

/**
 * The kernel's models, then the catalogue, each key once (the kernel's entry
 * wins with its place and label), and last the demo model when nothing listed it.
 */
export function mergeModelOptions(
  kernelModels: readonly KernelModel[] | null | undefined,
  demo?: ModelRefLite | null,
): ModelOption[] {
  const seen = new Set<string>();
  const out: ModelOption[] = [];
  const add = (model: ModelRefLite & { label?: unknown }) => {
    const key = modelKey(model);
    if (seen.has(key)) return;
    seen.add(key);
    out.push({ value: key, label: text(model.label) || key });
  };
  for (const model of kernelModels ?? []) {
    if (model && typeof model === 'object') add(model);
  }
  MODEL_CATALOG.forEach(add);
  if (demo && text(demo.provider) !== '' && text(demo.id) !== '') {
    const key = modelKey(demo);
    if (!seen.has(key)) out.push({ value: key, label: DEMO_MODEL_LABEL });
  }
  return out;
}

/** The options as every model list shows them: merged, demo entries marked. */
export function pickerOptions(kernelModels: readonly KernelModel[] | null | undefined): ModelOption[] {
  return mergeModelOptions(kernelModels, DEMO_MODEL).map((o) => ({ value: o.value, label: modelLabelOf(o.label, o.value) }));
}

// ------------------------------------------------ the picker's configuration

type ModelValue = NonNullable<KernelConfig['model']>;

function modelOf(config: KernelConfig | null | undefined): ModelValue | null {
  const model = config?.model;
  return model && typeof model === 'object' && !Array.isArray(model) ? model : null;
}

/** The configured model's key, "" when none is configured. */
export function configuredKey(config: KernelConfig | null | undefined): string {
  const model = modelOf(config);
  if (!model || (text(model.provider) === '' && text(model.id) === '')) return '';
  return modelKey(model);
}

export function configuredEffort(config: KernelConfig | null | undefined): string {
  const effort = modelOf(config)?.reasoning_effort;
  return effort == null ? '' : String(effort);
}

export function configuredContext(config: KernelConfig | null | undefined): number {
  const n = Number(modelOf(config)?.context_window ?? 0);
  return Number.isFinite(n) ? n : 0;
}

/** The effort a model starts with: medium when offered, else its first, else none. */
export function defaultEffort(spec?: ModelSpec | null): string {
  const efforts = spec?.efforts ?? [];
  if (efforts.length === 0) return '';
  return efforts.includes('medium') ? 'medium' : efforts[0];
}

/** The window a model starts with: its largest option, else 0. */
export function defaultContext(spec?: ModelSpec | null): number {
  const options = spec?.contextOptions ?? [];
  return options.length === 0 ? 0 : Math.max(...options);
}

/**
 * The patch for choosing a model: the whole `model` value with the row's
 * defaults, or null for a key without provider or id. Choosing a demo model
 * also records demo mode, so that the gate lets work start as its refusal
 * text promises.
 */
export function modelChoicePatch(key: string): Record<string, unknown> | null {
  const { provider, id } = splitModelKey(key);
  if (provider === '' || id === '') return null;
  const spec = specOf(key);
  const patch: Record<string, unknown> = {
    model: { provider, id, reasoning_effort: defaultEffort(spec), context_window: defaultContext(spec) },
  };
  if (isDemoModel({ provider, id })) patch.demo_mode = true;
  return patch;
}

/** The patch that changes one field of the configured model and keeps the rest. */
export function modelFieldPatch(
  config: KernelConfig | null | undefined,
  field: 'reasoning_effort' | 'context_window',
  value: string | number,
): { model: Record<string, unknown> } {
  return { model: { ...(modelOf(config) ?? {}), [field]: value } };
}
