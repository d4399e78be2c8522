// Round-table team settings, the ask-user policy and the command shell.
import type { SettingsSlices } from '../../../lib/settings-schema';
import { Row, SaveBar, SectionCard, Seg, Switch, useSettings, useSliceDraft, type SegOption } from '../shared';

const ASK_POLICIES: readonly SegOption<SettingsSlices['ask_user_policy']>[] = [
  { value: 'block', label: '阻塞', hint: '暂停任务，等待回答后继续执行' },
  { value: 'skip', label: '跳过', hint: '不暂停任务，问题留在对话中' },
  { value: 'auto', label: '自动', hint: '由 Agent 根据问题判断是否等待回答' },
];

const SHELLS: readonly SegOption<SettingsSlices['shell']>[] = [
  { value: 'cmd', label: 'cmd' },
  { value: 'powershell', label: 'PowerShell' },
  { value: 'git-bash', label: 'Git Bash' },
];

export function AgentsPanel() {
  const { save } = useSettings();
  const [agents, setAgents] = useSliceDraft('agents');
  const [askUserPolicy, setAskUserPolicy] = useSliceDraft('ask_user_policy');
  const [shell, setShell] = useSliceDraft('shell');

  return (
    <>
      <SectionCard title="Agent 团队">
        <Row title="协调模式" hint="开启后圆桌由协调者规划分工：先拆解任务再按成员特长分派（config.agents.coordinator）">
          <Switch checked={agents.coordinator} label="协调模式" onChange={(coordinator) => setAgents({ ...agents, coordinator })} />
        </Row>
        <Row title="圆桌上限" hint={'一个小组最多 ' + agents.roundtable_max + ' 个成员会话（2 – 6，config.agents.roundtable_max）'}>
          <div className="slider-row">
            <input
              type="range"
              min={2}
              max={6}
              step={1}
              aria-label="圆桌上限"
              value={agents.roundtable_max}
              onChange={(e) => setAgents({ ...agents, roundtable_max: Number(e.target.value) })}
            />
            <span className="slider-value">{agents.roundtable_max}</span>
          </div>
        </Row>
        <Row title="共享记忆" hint="组内成员共享讨论上下文（config.agents.share_memory）">
          <Switch checked={agents.share_memory} label="共享记忆" onChange={(share_memory) => setAgents({ ...agents, share_memory })} />
        </Row>
      </SectionCard>

      <SectionCard title="提问设置">
        <Row title="提问策略" hint="阻塞=暂停任务等待回答；跳过=不暂停，问题留在对话中；自动=由 Agent 决定是否等待（config.ask_user_policy）">
          <Seg value={askUserPolicy} options={ASK_POLICIES} onChange={setAskUserPolicy} ariaLabel="提问策略" />
        </Row>
      </SectionCard>

      <SectionCard title="Agent 命令 Shell">
        <Row title="Shell" hint="run_command 工具默认使用的命令解释器（config.shell）">
          <Seg value={shell} options={SHELLS} onChange={setShell} ariaLabel="Shell" />
        </Row>
        <SaveBar
          label="保存 Agents 设置"
          onSave={() => save({ agents, ask_user_policy: askUserPolicy, shell }, 'Agents 设置已保存')}
        />
      </SectionCard>
    </>
  );
}
