// 用量与模型: the active model and its provider's key, the usage totals and
// their CSV, fail-over, the memory model, the advisor, the provider list,
// approvals and the budget.
import { useEffect, useMemo, useState } from 'react';
import { useApp } from '../../../state/store';
import { fmtCost, fmtTokens } from '../../../lib/cockpit';
import { downloadText } from '../../../lib/system';
import { approvalPatch, getApprovalMode, type ApprovalMode } from '../../../lib/kernel-config';
import { configuredKey, pickerOptions, splitModelKey } from '../../../lib/models';
import {
  API_KEY_PLACEHOLDER,
  PROVIDERS,
  maskKey,
  providerDrafts,
  providersPatch,
  withApiKey,
  type ProviderDraft,
  type ProviderSpec,
} from '../../../lib/providers';
import { activeModelPatch, budgetTexts, parseBudget, usageCsv, usageTotals, USAGE_CSV_NAME } from '../../../lib/usage';
import { Field, Row, SaveBar, SectionCard, Seg, StyledSelect, Switch, useDraft, useSettings, useSliceDraft, type PanelProps, type SegOption } from '../shared';
import { AboutRow, StepSlider } from './fields';

const APPROVAL_OPTIONS: readonly SegOption<ApprovalMode>[] = [
  { value: 'confirm', label: '权限确认', hint: '危险工具调用需人工确认（默认）' },
  { value: 'auto', label: '始终授权', hint: '工具调用自动通过' },
  { value: 'deny', label: '拒绝工具', hint: '仅纯对话' },
];

export function UsagePanel(_props: PanelProps) {
  const { config, loaded, save, flash } = useSettings();
  const { health, sessions, sessionMeta, tracesBySession, loadTraces } = useApp();
  const [drafts, setDrafts] = useDraft(providerDrafts);
  const [budget, setBudget] = useDraft(budgetTexts);
  const [failover, setFailover] = useSliceDraft('failover');
  const [advisor, setAdvisor] = useSliceDraft('advisor');
  const [memoryModel, setMemoryModel] = useSliceDraft('memory_model');
  const [revealed, setRevealed] = useState<Record<string, boolean>>({});

  const sessionCount = sessions.length;
  useEffect(() => {
    for (const s of sessions) void loadTraces(s.session_id);
    // Loaded again only when the number of sessions changes.
  }, [sessionCount, loadTraces]);

  const totals = useMemo(() => usageTotals(sessionMeta, tracesBySession), [sessionMeta, tracesBySession]);
  const modelOptions = useMemo(() => pickerOptions(health?.models), [health]);
  const activeKey = configuredKey(config);
  const activeProvider = activeKey === '' ? '' : splitModelKey(activeKey).provider;
  const kernelModels = health?.models ?? [];

  const saveProviders = (extra: Record<string, unknown>, done: string) =>
    save({ providers: providersPatch(config, drafts), ...extra }, done);

  const chooseModel = (key: string) => {
    const patch = activeModelPatch(key);
    if (patch) void save(patch, '模型已切换');
  };

  const saveKey = () => {
    if (activeProvider === '' || !drafts[activeProvider]) return;
    void saveProviders({}, 'API Key 已保存');
  };

  const editDraft = (id: string, field: keyof ProviderDraft, value: string) =>
    setDrafts((d) => ({ ...d, [id]: { ...(d[id] ?? defaultDraft(id)), [field]: value } }));

  const saveCard = (spec: ProviderSpec) => {
    const draft = drafts[spec.id] ?? defaultDraft(spec.id);
    if (draft.model.trim() === '') {
      flash('请先填写 ' + spec.label + ' 的 model');
      return;
    }
    void saveProviders({ model: { provider: spec.id, id: draft.model } }, spec.label + ' 已保存并设为活动模型');
  };

  return (
    <>
      <SectionCard title="活动模型">
        <Row title="当前模型" hint="config/set 更新 model 字段，立即生效；演示模型带「演示模式」标注">
          <StyledSelect value={activeKey} options={modelOptions} onChange={chooseModel} ariaLabel="当前模型" width={240} />
        </Row>
        <Row
          title="API Key"
          hint={'写入 providers.<id>.api_key，保存后立即可用于调用（当前 ' + (activeProvider || '—') + '）'}
        >
          <div className="key-row usage-key-row">
            <input
              className="field-input mono"
              type="password"
              autoComplete="off"
              aria-label="API Key"
              placeholder={activeProvider ? API_KEY_PLACEHOLDER : '请先选择模型'}
              disabled={activeProvider === ''}
              value={activeProvider ? (drafts[activeProvider]?.api_key ?? '') : ''}
              onChange={(e) => setDrafts((d) => withApiKey(d, activeProvider, e.target.value))}
            />
            <button
              type="button"
              className="btn btn-primary btn-sm"
              disabled={!loaded || activeProvider === ''}
              onClick={saveKey}
            >
              保存
            </button>
          </div>
        </Row>
      </SectionCard>

      <SectionCard title="用量">
        <div className="about-grid">
          <AboutRow label="回合数（turn_end 轨迹）" value={totals.turns} />
          <AboutRow label="工具成功率（tool_call_end）" value={totals.successRate === null ? '—' : totals.successRate + '%'} />
          <AboutRow label="Token 用量" value={fmtTokens(totals.inputTokens) + ' in / ' + fmtTokens(totals.outputTokens) + ' out'} />
          <AboutRow label="累计成本" value={fmtCost(totals.cost)} />
        </div>
        <div className="modal-actions">
          <button
            type="button"
            className="btn btn-ghost lift"
            onClick={() => {
              downloadText(USAGE_CSV_NAME, usageCsv(totals), 'text/csv');
              flash('用量已导出 CSV');
            }}
          >
            导出用量 CSV
          </button>
        </div>
      </SectionCard>

      <SectionCard title="备用账号容错">
        <Row title="开启备用账号容错" hint="主账号失败时自动切换备选 provider/model（config.failover.enabled）">
          <Switch checked={failover.enabled} onChange={(enabled) => setFailover((f) => ({ ...f, enabled }))} label="备用账号容错" />
        </Row>
        <Row title="备选 Provider" hint="config.failover.provider">
          <StyledSelect
            value={failover.provider}
            options={[{ value: '', label: '未设置' }]}
            onChange={(provider) => setFailover((f) => ({ ...f, provider }))}
            ariaLabel="故障转移模型"
            width={220}
          />
        </Row>
        <Row title="备选模型" hint="config.failover.model">
          <input
            className="field-input mono"
            aria-label="备选模型"
            placeholder="例如 deepseek-chat"
            value={failover.model}
            onChange={(e) => setFailover((f) => ({ ...f, model: e.target.value }))}
          />
        </Row>
      </SectionCard>

      <SectionCard title="记忆模型">
        <Row title="记忆抽取模型" hint="抽取与整理长期记忆所用的模型，更换后从下一次记忆任务起生效（config.memory_model）">
          <StyledSelect
            value={memoryModel}
            options={[{ value: '', label: '跟随活动模型' }]}
            onChange={setMemoryModel}
            ariaLabel="记忆模型"
            width={220}
          />
        </Row>
      </SectionCard>

      <SectionCard title="顾问">
        <Row title="顾问模式" hint="让另一个模型担任顾问，审阅主模型的工作并给出建议（config.advisor.enabled）">
          <Switch checked={advisor.enabled} onChange={(enabled) => setAdvisor((a) => ({ ...a, enabled }))} label="顾问模式" />
        </Row>
        <Row title="顾问模型" hint="建议选比主模型更强的模型（config.advisor.model）">
          <select
            className="select"
            aria-label="顾问模型"
            value={advisor.model}
            onChange={(e) => setAdvisor((a) => ({ ...a, model: e.target.value }))}
          >
            <option value="">未设置</option>
            {kernelModels.map((m) => (
              <option key={m.provider + ':' + m.id} value={m.provider + ':' + m.id}>
                {m.label || m.provider + ':' + m.id}
              </option>
            ))}
          </select>
        </Row>
        <Row
          title="审阅间隔"
          hint="主模型每走这么多步，顾问审阅一次。数字越小检查越勤，但更慢、更费用量（config.advisor.interval）"
        >
          <StepSlider value={advisor.interval} onChange={(interval) => setAdvisor((a) => ({ ...a, interval }))} label="审阅间隔" />
        </Row>
      </SectionCard>

      <SectionCard title="Provider 配置（BYOK）">
        <p className="settings-hint">
          API Key 经 <code>config/set</code> 写入 <code>providers.&lt;id&gt;.api_key</code>（内核 llm/registry 同路径读取），保存后{' '}
          <code>app/health</code> 的 <code>configured</code> 即为 true。
        </p>
        <div className="provider-grid">
          {PROVIDERS.map((spec) => (
            <ProviderCard
              key={spec.id}
              spec={spec}
              draft={drafts[spec.id] ?? defaultDraft(spec.id)}
              revealed={revealed[spec.id] === true}
              loaded={loaded}
              onEdit={(field, value) => editDraft(spec.id, field, value)}
              onReveal={() => setRevealed((r) => ({ ...r, [spec.id]: !r[spec.id] }))}
              onSave={() => saveCard(spec)}
            />
          ))}
        </div>
        <SaveBar label="保存全部 Provider" onSave={() => saveProviders({}, 'Provider 配置已保存')} />
      </SectionCard>

      <SectionCard title="授权与预算">
        <Row title="审批模式" hint="工具调用授权（config/set 更新 permissions.approval_mode）">
          <Seg
            value={getApprovalMode(config)}
            options={APPROVAL_OPTIONS}
            onChange={(mode) => void save(approvalPatch(config, mode), '审批模式已更新')}
            ariaLabel="审批模式"
          />
        </Row>
        <div className="budget-row">
          <Field label="最大轮次（max_turns）">
            <input
              className="field-input mono"
              inputMode="numeric"
              value={budget.turns}
              onChange={(e) => setBudget((b) => ({ ...b, turns: e.target.value }))}
            />
          </Field>
          <Field label="最大成本（max_cost_usd）">
            <input
              className="field-input mono"
              inputMode="decimal"
              value={budget.cost}
              onChange={(e) => setBudget((b) => ({ ...b, cost: e.target.value }))}
            />
          </Field>
          <button
            type="button"
            className="btn btn-primary budget-save lift"
            disabled={!loaded}
            onClick={() => void save({ budget: parseBudget(budget.turns, budget.cost) }, '预算已保存')}
          >
            保存预算
          </button>
        </div>
      </SectionCard>

      <SectionCard title="账单">
        <p className="settings-hint">本地版无订阅、无会员、无发票。上方「用量」明细即账单：按 token 与工具调用统计的真实消耗。</p>
      </SectionCard>

      <SaveBar
        label="保存模型与容错设置"
        onSave={() => save({ failover, advisor, memory_model: memoryModel }, '模型与容错设置已保存')}
      />
    </>
  );
}

function defaultDraft(id: string): ProviderDraft {
  const spec = PROVIDERS.find((p) => p.id === id);
  return { base_url: spec?.baseUrl ?? '', model: spec?.model ?? '', api_key: '' };
}

function ProviderCard({
  spec,
  draft,
  revealed,
  loaded,
  onEdit,
  onReveal,
  onSave,
}: {
  spec: ProviderSpec;
  draft: ProviderDraft;
  revealed: boolean;
  loaded: boolean;
  onEdit: (field: keyof ProviderDraft, value: string) => void;
  onReveal: () => void;
  onSave: () => void;
}) {
  return (
    <div className="provider-card">
      <div className="provider-head">
        <span className="provider-name">{spec.label}</span>
        <span className="provider-id mono">{spec.id + ' ' + (draft.api_key ? '· 已配置' : '')}</span>
      </div>
      <Field label="base_url">
        <input className="field-input mono" value={draft.base_url} onChange={(e) => onEdit('base_url', e.target.value)} />
      </Field>
      <Field label="model">
        <input className="field-input mono" value={draft.model} onChange={(e) => onEdit('model', e.target.value)} />
      </Field>
      <Field label={'api_key（' + (draft.api_key ? maskKey(draft.api_key) : '未设置') + '）'}>
        <span className="key-row">
          <input
            className="field-input mono"
            type={revealed ? 'text' : 'password'}
            autoComplete="off"
            spellCheck={false}
            aria-label={spec.label + ' api_key'}
            placeholder={API_KEY_PLACEHOLDER}
            value={draft.api_key}
            onChange={(e) => onEdit('api_key', e.target.value)}
          />
          <button type="button" className="icon-btn" title="显示/隐藏" aria-label="显示/隐藏" aria-pressed={revealed} onClick={onReveal}>
            {revealed ? '◉' : '○'}
          </button>
        </span>
      </Field>
      <div>
        <button type="button" className="btn btn-primary btn-sm lift" disabled={!loaded} onClick={onSave}>
          保存并设为活动模型
        </button>
      </div>
    </div>
  );
}
