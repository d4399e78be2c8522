import { describe, expect, it } from 'vitest';
import { NAV_GROUPS, filterNav, noMatchText, tabOf } from './settings-nav';

const shown = (query: string) => filterNav(NAV_GROUPS, query).map((g) => [g.title, g.tabs.map((t) => t.label)]);

describe('settings navigation search', () => {
  it('lists eighteen tabs in five groups', () => {
    expect(NAV_GROUPS.map((g) => g.title)).toEqual(['偏好', '插件', '管理', '编码', '归档']);
    expect(NAV_GROUPS.flatMap((g) => g.tabs)).toHaveLength(18);
  });

  it.each([
    ['mcp', [['插件', ['MCP']]]],
    ['  MCP ', [['插件', ['MCP']]]],
    ['webhook', [['管理', ['连接']]]],
    ['coding', [['偏好', ['通用']]]],
    ['SKILL.md', [['插件', ['技能']]]],
    // Label and keywords are matched as one text.
    ['通用 模式', [['偏好', ['通用']]]],
    ['记忆', [['偏好', ['个性化']], ['管理', ['用量与模型', '存储空间']]]],
    ['nothing like it', []],
  ])('%j leaves %j', (query, want) => {
    expect(shown(query)).toEqual(want);
  });

  it('a blank search shows every group and tab', () => {
    expect(filterNav(NAV_GROUPS, '   ')).toEqual(NAV_GROUPS);
  });

  it('the no-match text holds the search as typed', () => {
    expect(noMatchText(' Foo ')).toBe('没有匹配「 Foo 」的设置项。');
  });

  it('finds a tab by id and nothing for an unknown id', () => {
    expect(tabOf('code-review')?.label).toBe('代码审查');
    expect(tabOf('nope')).toBeUndefined();
  });
});
