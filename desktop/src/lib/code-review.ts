// The code review modes and the checklist each brings.

export type ReviewMode = 'fast' | 'standard' | 'strict';

const BASICS = ['检查明显错误与空值处理'];
const STANDARD = [...BASICS, '检查错误是否被吞掉', '检查测试覆盖新增逻辑'];
const STRICT = [...STANDARD, '检查并发与资源释放', '检查安全风险（注入/越权/泄密）', '检查性能热点与复杂度'];

export const REVIEW_TEMPLATES: readonly { mode: ReviewMode; label: string; checklist: string }[] = [
  { mode: 'fast', label: '快速', checklist: BASICS.join('\n') },
  { mode: 'standard', label: '标准', checklist: STANDARD.join('\n') },
  { mode: 'strict', label: '严格', checklist: STRICT.join('\n') },
];

export function templateOf(mode: ReviewMode): string {
  return REVIEW_TEMPLATES.find((t) => t.mode === mode)?.checklist ?? '';
}
