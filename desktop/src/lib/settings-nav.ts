// The settings area's navigation: its groups and tabs, and the search over them.

export type SettingsTab =
  | 'general'
  | 'appearance'
  | 'voice'
  | 'shortcuts'
  | 'personalize'
  | 'browser'
  | 'plugins'
  | 'skills'
  | 'mcp'
  | 'agents'
  | 'hooks'
  | 'usage'
  | 'storage'
  | 'connection'
  | 'account'
  | 'code-review'
  | 'worktree'
  | 'archived';

export interface NavTab {
  id: SettingsTab;
  /** Also the content column's title. */
  label: string;
  /** Extra words the search matches. */
  keywords: string;
}

export interface NavGroup {
  title: string;
  tabs: readonly NavTab[];
}

export const NAV_GROUPS: readonly NavGroup[] = [
  {
    title: '偏好',
    tabs: [
      { id: 'general', label: '通用', keywords: '模式 编程开发 日常工作 应用 托盘 菜单栏 自启动 唤醒 通知 灰度 PTC 索引 coding daily' },
      { id: 'appearance', label: '外观', keywords: '主题 明暗 强调色 背景 前景 壁纸 对比度 密度 代码字体 聊天列宽 导出 导入' },
      { id: 'voice', label: '语音', keywords: '麦克风 权限 听写 朗读 tts speech 语速 快捷键 push-to-talk' },
      { id: 'shortcuts', label: '快捷键', keywords: '键盘 hotkey ctrl 小窗 发送 跟进 重置' },
      { id: 'personalize', label: '个性化', keywords: '用户称呼 自定义指令 关于你 记忆 抽取模型 user_name' },
      { id: 'browser', label: '浏览器', keywords: 'web_fetch 超时 user_agent 缓存 清除 反馈' },
    ],
  },
  {
    title: '插件',
    tabs: [
      { id: 'plugins', label: '插件', keywords: '权限 矩阵 工具 市场 安装 剪贴板 bypass' },
      { id: 'skills', label: '技能', keywords: '技能库 skills SKILL.md 新建 编辑 git 上传' },
      { id: 'mcp', label: 'MCP', keywords: '服务器 测试连接 JSON 环境变量 stdio sse' },
      { id: 'agents', label: 'Agents', keywords: '团队 协调 提问策略 shell 圆桌 roundtable' },
      { id: 'hooks', label: '钩子', keywords: 'hooks 生命周期 超时 失败策略 turn_start tool_call' },
    ],
  },
  {
    title: '管理',
    tabs: [
      {
        id: 'usage',
        label: '用量与模型',
        keywords: '模型 API key BYOK provider xiaomi MiMo 用量 token 成本 预算 审批 failover 顾问 记忆模型 CSV 账单',
      },
      { id: 'storage', label: '存储空间', keywords: '记忆 会话 技能 缓存 清理 自动清理 备份 截图' },
      { id: 'connection', label: '连接', keywords: '网关 配对 SSH webhook 端口 测试分支' },
      { id: 'account', label: '账户', keywords: '资料 昵称 头像 导出 清除 关于' },
    ],
  },
  {
    title: '编码',
    tabs: [
      { id: 'code-review', label: '代码审查', keywords: '审查模式 快速 标准 严格 checklist 间隔' },
      { id: 'worktree', label: '工作树', keywords: 'worktree git 分支 新建 移除 基准目录' },
    ],
  },
  {
    title: '归档',
    tabs: [{ id: 'archived', label: '已归档任务', keywords: '归档 恢复 删除 批量 项目分组' }],
  },
];

/** The groups and tabs that a search shows, in their order; every group for a blank search. */
export function filterNav(groups: readonly NavGroup[], query: string): NavGroup[] {
  const needle = query.trim().toLowerCase();
  if (!needle) return groups.slice();
  const shown: NavGroup[] = [];
  for (const group of groups) {
    const tabs = group.tabs.filter((t) => `${t.label} ${t.keywords}`.toLowerCase().includes(needle));
    if (tabs.length > 0) shown.push({ ...group, tabs });
  }
  return shown;
}

/** The text shown in place of the groups when a search matches no tab. */
export function noMatchText(query: string): string {
  return `没有匹配「${query}」的设置项。`;
}

/** The tab of an id, or undefined for an id that names none. */
export function tabOf(id: string): NavTab | undefined {
  for (const group of NAV_GROUPS) {
    const tab = group.tabs.find((t) => t.id === id);
    if (tab) return tab;
  }
  return undefined;
}
