// Lifecycle hooks that the kernel runs as command lines.
import type { Hook } from '../../../lib/settings-schema';
import { HOOK_EVENTS, HOOK_FAILURES, hookLabel, newHook, readHooks, readTimeout, toggleEvent } from '../../../lib/hooks-config';
import { Field, SaveBar, SectionCard, StyledSelect, Switch, useDraft, useSettings } from '../shared';
import { TextInput } from './TextInput';

export function HooksPanel() {
  const { save } = useSettings();
  const [hooks, setHooks] = useDraft(readHooks);

  const setHook = (index: number, patch: Partial<Hook>) =>
    setHooks((list) => list.map((hook, i) => (i === index ? { ...hook, ...patch } : hook)));

  const remove = (index: number) => {
    if (!window.confirm('删除钩子「' + hookLabel(hooks[index]) + '」？')) return;
    setHooks((list) => list.filter((_, i) => i !== index));
  };

  return (
    <SectionCard title="钩子">
      <p className="settings-hint">生命周期钩子：内核在对应事件执行命令行，可配置超时与失败策略（config.hooks）。</p>
      {hooks.map((hook, index) => (
        <div key={index} className="hook-group">
          <div className="hook-row">
            <TextInput label="钩子名称" placeholder="钩子名称" value={hook.name} onChange={(name) => setHook(index, { name })} />
            <Switch checked={hook.enabled} label={hookLabel(hook) + ' 启用'} onChange={(enabled) => setHook(index, { enabled })} />
            <button type="button" className="btn btn-ghost btn-sm" onClick={() => remove(index)}>
              删除
            </button>
          </div>
          <div className="hook-row">
            <TextInput
              mono
              label="命令行"
              placeholder="命令行，如 python scripts/hook.py"
              value={hook.command}
              onChange={(command) => setHook(index, { command })}
            />
          </div>
          <div className="field-label">触发事件</div>
          <div className="hook-events">
            {HOOK_EVENTS.map((event) => (
              <label key={event.id} className="hook-event">
                <input
                  type="checkbox"
                  checked={hook.events.includes(event.id)}
                  onChange={(e) => setHook(index, { events: toggleEvent(hook.events, event.id, e.target.checked) })}
                />
                {event.label}
                <span className="field-dim mono">{event.id}</span>
              </label>
            ))}
          </div>
          <div className="hook-row">
            <Field label="超时（秒）">
              <TextInput
                label="超时（秒）"
                inputMode="numeric"
                value={String(hook.timeout_s)}
                onChange={(text) => setHook(index, { timeout_s: readTimeout(text) })}
              />
            </Field>
            <Field label="失败策略">
              <StyledSelect
                value={hook.failure}
                options={HOOK_FAILURES}
                onChange={(failure) => setHook(index, { failure })}
                ariaLabel="失败策略"
                width={180}
              />
            </Field>
          </div>
        </div>
      ))}
      <div className="settings-actions">
        <button type="button" className="btn btn-ghost lift" onClick={() => setHooks((list) => [...list, newHook(Date.now())])}>
          新建钩子
        </button>
        <SaveBar label="保存钩子设置" onSave={() => save({ hooks }, '钩子设置已保存')} />
      </div>
    </SectionCard>
  );
}
