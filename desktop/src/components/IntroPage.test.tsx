import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, render } from '@testing-library/react';
import { AgentsPage } from './AgentsPage';
import { SchedulePage } from './SchedulePage';

afterEach(cleanup);

describe('introduction pages', () => {
  it.each([
    [AgentsPage, 'Agents', '智能体 / 子代理 · 能力说明（暂未开放编排）', ['现在能做什么', '子代理编排（规划中）', '与「定时」的关系']],
    [SchedulePage, '定时面板', '即将上线 · 计划任务与触发器', ['这个页面将提供什么', '当前状态']],
  ])('%o shows its title, lead and sections, with no controls', (Page, title, lead, heads) => {
    const { container } = render(<Page />);
    const page = container.querySelector('section.page.intro-page')!;
    expect(page.querySelector('.page-head h1.page-title')!.textContent).toBe(title);
    expect(page.querySelector('.page-head p.page-sub')!.textContent).toBe(lead);
    const sections = Array.from(page.querySelectorAll('.intro-sections > .intro-section'));
    expect(sections.map((s) => s.querySelector('h2.intro-head')!.textContent)).toEqual(heads);
    expect(sections.every((s) => (s.querySelector('p.intro-body')!.textContent ?? '').length > 20)).toBe(true);
    expect(page.querySelectorAll('button, input, a, select, textarea')).toHaveLength(0);
  });
});
