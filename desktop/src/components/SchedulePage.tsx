import { IntroPage, type IntroSection } from './IntroPage';

const SECTIONS: IntroSection[] = [
  {
    head: '这个页面将提供什么',
    body: '按 cron 表达式或固定间隔自动发起任务（如「每天 09:00 汇总昨日运行记录」），生成的会话会出现在控制中心与运行记录中，附带来源标记「来自定时任务」。',
  },
  {
    head: '当前状态',
    body: '内核尚未提供 schedule/* 契约方法，因此本页暂为空态。协议扩展落地后无需改动此处的数据通路即可接入。',
  },
];

export function SchedulePage() {
  return <IntroPage title="定时面板" lead="即将上线 · 计划任务与触发器" sections={SECTIONS} />;
}
