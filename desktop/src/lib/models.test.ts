import { describe, expect, it } from 'vitest';
import {
  DEMO_MODEL,
  MODEL_CATALOG,
  configuredContext,
  configuredEffort,
  configuredKey,
  effortLabel,
  fmtContext,
  isDemoModel,
  mergeModelOptions,
  modelChoicePatch,
  modelFieldPatch,
  modelLabelOf,
  pickerOptions,
  specOf,
  specSubtitle,
  type ModelRefLite,
} from './models';

const row = (n: number) => MODEL_CATALOG[n - 1];
const key = (m: ModelRefLite) => `${m.provider}:${m.id}`;

describe('isDemoModel', () => {
  it.each<[string, ModelRefLite | null | undefined, boolean]>([
    ['nothing', undefined, true],
    ['null', null, true],
    ['an empty reference', {}, true],
    ['empty provider and id', { provider: '', id: '' }, true],
    ['the provider mock in capitals', { provider: 'MOCK', id: 'anything' }, true],
    ['the provider demo', { provider: 'demo', id: 'x' }, true],
    ['an id beginning mock-', { provider: 'openai', id: 'mock-2' }, true],
    ['a real model', { provider: 'openai', id: 'gpt-4.1' }, false],
    ['a real id without a provider', { id: 'gpt-4.1' }, false],
  ])('%s → %s', (_name, model, demo) => {
    expect(isDemoModel(model)).toBe(demo);
  });
});

describe('modelLabelOf', () => {
  it.each<[string, string, ModelRefLite | string | undefined, string]>([
    ['the demo key', 'Mock Deterministic', key(DEMO_MODEL), 'Mock Deterministic（演示模式）'],
    ['a key whose id holds a colon', 'Ollama Qwen3 8B（本地）', 'ollama:qwen3:8b', 'Ollama Qwen3 8B（本地）'],
    ['an empty key', 'X', '', 'X'],
    ['nothing', 'X', undefined, 'X'],
    ['a lone colon', 'X', ':', 'X（演示模式）'],
    ['a provider without colon', 'X', 'mock', 'X（演示模式）'],
    ['a real reference', 'GPT', { provider: 'openai', id: 'gpt-4.1' }, 'GPT'],
    ['a demo reference', 'M', { provider: 'demo' }, 'M（演示模式）'],
  ])('%s', (_name, label, model, out) => {
    expect(modelLabelOf(label, model)).toBe(out);
  });
});

describe('catalogue lookups and formatters', () => {
  it('holds 39 rows with unique keys; row 26 is keyed ollama:qwen3:8b', () => {
    expect(MODEL_CATALOG).toHaveLength(39);
    expect(new Set(MODEL_CATALOG.map(key)).size).toBe(39);
    expect(key(row(26))).toBe('ollama:qwen3:8b');
    expect(specOf('ollama:qwen3:8b')).toBe(row(26));
    expect(specOf('nobody:none')).toBeUndefined();
  });

  it.each([
    [512000, '500K'],
    [1048575, '1024K'],
    [1048576, '1M'],
    [1572864, '1.5M'],
  ])('fmtContext(%i) = %s', (tokens, text) => {
    expect(fmtContext(tokens)).toBe(text);
  });

  it.each([
    [20, '1024K 上下文 · 64K 输出 · 支持图片'],
    [22, ''],
    [24, '32K 上下文 · 32K 输出 · 支持图片'],
    [1, ''],
  ])('specSubtitle of row %i', (n, text) => {
    expect(specSubtitle(row(n))).toBe(text);
  });

  it('labels efforts and nothing else', () => {
    expect(['low', 'medium', 'high', 'xhigh', 'max', 'turbo', '', undefined].map(effortLabel)).toEqual([
      '低', '中', '高', '较高', '最高', '', '', '',
    ]);
  });
});

describe('mergeModelOptions', () => {
  it('gives the catalogue then the demo entry when the kernel lists nothing', () => {
    const options = mergeModelOptions([], DEMO_MODEL);
    expect(options).toHaveLength(40);
    expect(options[0]).toEqual({ value: 'xiaomi:mimo-v2.6-pro', label: '小米 MiMo v2.6 Pro' });
    expect(options[39]).toEqual({ value: 'mock:mock-1', label: 'Mock Deterministic' });
  });

  it('lets a kernel model shadow its catalogue row, in the kernel’s place, and shows a key for an empty label', () => {
    const options = mergeModelOptions(
      [
        { provider: 'openai', id: 'o3', label: 'o3 (kernel)' },
        { provider: 'local', id: 'x', label: '' },
        { provider: 'mock', id: 'mock-1', label: 'Mock 演示模型' },
      ],
      DEMO_MODEL,
    );
    expect(options.slice(0, 3).map((o) => o.label)).toEqual(['o3 (kernel)', 'local:x', 'Mock 演示模型']);
    expect(options.filter((o) => o.value === 'openai:o3')).toHaveLength(1);
    expect(options).toHaveLength(3 + 38);
    expect(options.at(-1)?.value).toBe('cohere:command-r-plus');
  });

  it('appends no demo entry for a reference without id', () => {
    expect(mergeModelOptions(undefined, { provider: 'mock' })).toHaveLength(39);
  });

  it('marks demo entries in the picker’s list, the kernel’s own label included', () => {
    const labels = pickerOptions([{ provider: 'mock', id: 'mock-1', label: 'Mock 演示模型' }]).map((o) => o.label);
    expect(labels[0]).toBe('Mock 演示模型（演示模式）');
    expect(pickerOptions(undefined).at(-1)?.label).toBe('Mock Deterministic（演示模式）');
  });
});

describe('the picker’s configuration writes', () => {
  it.each<[string, string, Record<string, unknown> | null]>([
    ['row 20 takes medium and the largest window', 'stepfun:step-5', {
      model: { provider: 'stepfun', id: 'step-5', reasoning_effort: 'medium', context_window: 1048576 },
    }],
    ['row 24 has neither', 'stepfun:step-1o-turbo-vision', {
      model: { provider: 'stepfun', id: 'step-1o-turbo-vision', reasoning_effort: '', context_window: 0 },
    }],
    ['o3 has neither', 'openai:o3', { model: { provider: 'openai', id: 'o3', reasoning_effort: '', context_window: 0 } }],
    ['row 26 keeps the colon in its id', 'ollama:qwen3:8b', {
      model: { provider: 'ollama', id: 'qwen3:8b', reasoning_effort: '', context_window: 0 },
    }],
    ['the demo model also records demo mode', 'mock:mock-1', {
      model: { provider: 'mock', id: 'mock-1', reasoning_effort: '', context_window: 0 },
      demo_mode: true,
    }],
    ['no provider', ':x', null],
    ['no id', 'openai:', null],
    ['no colon', 'openai', null],
  ])('%s', (_name, choice, patch) => {
    expect(modelChoicePatch(choice)).toEqual(patch);
  });

  it('changes one field and carries every other key of the model along', () => {
    const config = { model: { provider: 'stepfun', id: 'step-5', reasoning_effort: 'low', context_window: 512000, extra: 1 } };
    expect(modelFieldPatch(config, 'reasoning_effort', 'max')).toEqual({ model: { ...config.model, reasoning_effort: 'max' } });
    expect(modelFieldPatch(config, 'context_window', 1048576)).toEqual({ model: { ...config.model, context_window: 1048576 } });
    expect(modelFieldPatch(null, 'reasoning_effort', 'high')).toEqual({ model: { reasoning_effort: 'high' } });
  });

  it.each([
    [null, '', '', 0],
    [{}, '', '', 0],
    [{ model: { provider: 'ollama', id: 'qwen3:8b' } }, 'ollama:qwen3:8b', '', 0],
    [{ model: { provider: 'stepfun', id: 'step-5', reasoning_effort: 'high', context_window: 512000 } }, 'stepfun:step-5', 'high', 512000],
  ])('reads the configured model %#', (config, k, effort, window) => {
    expect([configuredKey(config), configuredEffort(config), configuredContext(config)]).toEqual([k, effort, window]);
  });
});
