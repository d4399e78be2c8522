// The approval pipeline, the per-tool permission matrix and the ways to the
// skill library and the MCP servers.
import { useApp } from '../../../state/store';
import { PERM_LEVELS, TOOL_IDS, TOOL_LABELS, type PermLevel } from '../../../lib/settings-schema';
import { PIPELINE_CHOICES, getPermMode, pipelinePatch, toolLevel, type PipelineChoice } from '../../../lib/plugin-permissions';
import { Row, SaveBar, SectionCard, Seg, useDraft, useSettings, useSliceDraft, type PanelProps } from '../shared';

const PIPELINE_OPTIONS = PIPELINE_CHOICES.map(({ value, label, hint }) => ({ value, label, hint }));

export function PluginsPanel({ flash }: PanelProps) {
  const { setView, setSettingsJump } = useApp();
  const { config, save } = useSettings();
  const [pipeline, setPipeline] = useDraft(getPermMode);
  const [perms, setPerms] = useSliceDraft('tools_permissions');

  // The pipeline saves at once; a save that does not go through shows the stored choice again.
  const choosePipeline = async (choice: PipelineChoice) => {
    setPipeline(choice);
    if (!(await save(pipelinePatch(config, choice), '权限管线已更新'))) setPipeline(getPermMode(config));
  };

  const setLevel = (tool: string, level: PermLevel) => setPerms((map) => ({ ...map, [tool]: level }));

  return (
    <>
      <SectionCard title="Agent 控制权限">
        <p className="settings-hint">决定 Agent 使用工具前的授权管线（config.permissions.approval_mode）。</p>
        <div className="settings-actions">
          <Seg value={pipeline} options={PIPELINE_OPTIONS} onChange={(c) => void choosePipeline(c)} ariaLabel="Agent 控制权限" />
        </div>
      </SectionCard>

      <SectionCard title="按工具的权限">
        <p className="settings-hint">工具 × 允许档位矩阵（config.tools_permissions），逐项覆盖默认授权。</p>
        {TOOL_IDS.map((tool) => (
          <Row key={tool} title={<span className="mono">{tool}</span>} hint={TOOL_LABELS[tool]}>
            <Seg value={toolLevel(perms, tool)} options={PERM_LEVELS} onChange={(level) => setLevel(tool, level)} ariaLabel={tool + ' 权限'} />
          </Row>
        ))}
        <SaveBar label="保存工具权限" onSave={() => save({ tools_permissions: perms }, '工具权限已保存')} />
      </SectionCard>

      <SectionCard title="插件市场 / 安装">
        <p className="settings-hint">本地版的插件即「技能」与「MCP 服务器」。到对应页面安装与管理。</p>
        <div className="settings-actions">
          <button type="button" className="btn btn-primary lift" onClick={() => setView('skills')}>
            前往技能库
          </button>
          <button
            type="button"
            className="btn btn-ghost lift"
            onClick={() => {
              setSettingsJump('mcp');
              flash('已跳转到 MCP 设置');
            }}
          >
            管理 MCP 服务器
          </button>
        </div>
      </SectionCard>

      <SectionCard title="剪贴板访问">
        <Row title="识别剪贴板中的分享链接" hint="切换回本应用时，识别复制的插件或技能分享链接。其他剪贴板内容不会离开本机。">
          <b>仅本机识别</b>
        </Row>
      </SectionCard>
    </>
  );
}
