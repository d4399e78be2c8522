import { IntroPage, type IntroSection } from './IntroPage';

const SECTIONS: IntroSection[] = [
  {
    head: '现在能做什么',
    body: 'Tidewright 内核以单会话智能体执行任务：规划（计划卡）、调用工具（文件 / 命令 / 检索）、沉淀记忆与技能。危险操作会请求人工审批，回合可随时中断。',
  },
  {
    head: '子代理编排（规划中）',
    body: '未来可把一个任务拆给多个专职子代理并行执行（代码、检索、文档各自独立上下文），由主智能体汇总。当前版本尚不支持派发子代理——这里不提供假入口，开放后会在此出现真实的编排面板。',
  },
  {
    head: '与「定时」的关系',
    body: '定时任务触发后即以普通会话执行，可以在控制中心 attach、pause、kill，与其他任务一致。',
  },
];

export function AgentsPage() {
  return <IntroPage title="Agents" lead="智能体 / 子代理 · 能力说明（暂未开放编排）" sections={SECTIONS} />;
}
