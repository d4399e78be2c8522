import { describe, expect, it } from 'vitest';
import type { SkillInfo } from '@tidewright/shared/types';
import {
  drawerEnabled,
  evoMeta,
  evolutionBody,
  evolutionNeedsLoad,
  fmtTime,
  libraryBody,
  ratePercent,
  skillTags,
  sourceLabel,
  successBar,
  visibleSkills,
  type SkillFilter,
} from './skills';

const skill = (id: string, over: Partial<SkillInfo> = {}): SkillInfo => ({
  id,
  name: id,
  description: '',
  source: 'extracted',
  ...over,
});

const LIBRARY = [
  skill('unset', { name: 'Unset', source: 'extracted' }),
  skill('on', { name: 'On', source: 'user', enabled: true, description: '先给结论' }),
  skill('off', { name: 'Off', source: 'user', enabled: false, keywords: ['Review', 'diff'] }),
  skill('nosource', { name: 'NoSource', source: undefined as unknown as string, triggers: ['Deploy now'] }),
  skill('git', { name: 'Git', source: 'git', keywords: [] }),
];
const ids = (list: SkillInfo[]) => list.map((s) => s.id);

describe('visible skills', () => {
  it.each<[SkillFilter, string[]]>([
    ['all', ['unset', 'on', 'off', 'nosource', 'git']],
    ['on', ['unset', 'on', 'nosource', 'git']],
    ['off', ['off']],
    ['extracted', ['unset']],
    ['user', ['on', 'off']],
  ])('filter %s keeps %j', (filter, expected) => {
    expect(ids(visibleSkills(LIBRARY, filter, ''))).toEqual(expected);
  });

  it.each([
    ['   ', 'all', ['unset', 'on', 'off', 'nosource', 'git']],
    ['  REVIEW ', 'all', ['off']],
    ['deploy', 'all', ['nosource']],
    ['结论', 'all', ['on']],
    // Fields are joined by spaces: a query may run from the name into the description.
    ['on 先给', 'all', ['on']],
    ['diff', 'on', []],
    ['nothing like it', 'all', []],
  ] as const)('query %j under %s keeps %j', (query, filter, expected) => {
    expect(ids(visibleSkills(LIBRARY, filter, query))).toEqual(expected);
  });

  it('a skill whose lists are not lists is still searched by name and description', () => {
    const odd = skill('odd', { name: 'Odd', keywords: 'x' as unknown as string[], triggers: null as unknown as string[] });
    expect(ids(visibleSkills([odd], 'all', 'odd'))).toEqual(['odd']);
  });
});

describe('card texts', () => {
  it.each([
    [{ keywords: ['a', 'b', 'c', 'd'] }, ['a', 'b', 'c']],
    [{ keywords: [], triggers: ['t1', 't2'] }, []],
    [{ triggers: ['t1', 't2', 't3', 't4'] }, ['t1', 't2', 't3']],
    [{}, []],
  ])('tags of %j are %j', (over, expected) => {
    expect(skillTags(skill('s', over))).toEqual(expected);
  });

  it.each([
    ['extracted', '自动生成'],
    ['user', '用户编写'],
    ['git', 'git'],
    [undefined, '技能'],
    ['', '技能'],
    ['constructor', 'constructor'],
  ])('source %j reads %j', (source, label) => {
    expect(sourceLabel(source)).toBe(label);
  });

  it.each([
    ['skill_promoted', '↑', '技能晋升', 'evo-promoted'],
    ['skill_retired', '↓', '技能退休', 'evo-retired'],
    ['skill_applied', '⚡', '技能应用', 'evo-applied'],
    ['memory_consolidated', '◈', '记忆巩固', 'evo-consolidated'],
    ['behavior_tuned', '≈', '行为调优', 'evo-tuned'],
    ['something_new', '·', '事件', 'evo-other'],
    ['toString', '·', '事件', 'evo-other'],
  ])('event kind %s shows %s %s (%s)', (kind, icon, label, className) => {
    expect(evoMeta(kind)).toEqual({ icon, label, className });
  });
});

describe('success rate', () => {
  it.each([
    [1.5, 100, 'high', 150],
    [0.8, 80, 'high', 80],
    [0.79, 79, 'mid', 79],
    [0.5, 50, 'mid', 50],
    [0.494, 49, 'low', 49],
    [undefined, 0, 'low', 0],
    [-0.2, 0, 'low', -20],
    [Number.NaN, 0, 'low', 0],
    ['0.9', 0, 'low', 0],
  ])('rate %j draws a %j %% %s bar and reads %j %%', (rate, width, level, text) => {
    expect(successBar(rate)).toEqual({ percent: width, level });
    expect(ratePercent(rate)).toBe(text);
  });
});

describe('fmtTime', () => {
  const local = (month: number, day: number, h: number, m: number) => new Date(2026, month - 1, day, h, m, 7).toISOString();

  it.each([
    [local(3, 5, 9, 5), '03/05 09:05'],
    // Five past midnight is 00:05 on a 24-hour clock, never "24:05".
    [local(12, 31, 0, 5), '12/31 00:05'],
    [local(1, 1, 23, 59), '01/01 23:59'],
    ['not a date', ''],
    ['', ''],
    [undefined, ''],
  ])('%j shows %j', (value, text) => {
    expect(fmtTime(value)).toBe(text);
  });
});

describe('bodies', () => {
  it.each([
    [{ skills: [], skillsError: 'boom', skillsLoading: true, visible: 0 }, 'unavailable'],
    [{ skills: [], skillsError: null, skillsLoading: true, visible: 0 }, 'loading'],
    // A failed switch records an error but keeps the list on screen.
    [{ skills: [{}], skillsError: 'switch failed', skillsLoading: false, visible: 1 }, 'list'],
    [{ skills: [{}], skillsError: null, skillsLoading: true, visible: 1 }, 'list'],
    [{ skills: [{}], skillsError: null, skillsLoading: false, visible: 0 }, 'no-match'],
    [{ skills: [], skillsError: null, skillsLoading: false, visible: 0 }, 'no-match'],
  ])('library %j shows %s', (state, body) => {
    expect(libraryBody(state)).toBe(body);
  });

  it.each([
    [{ evolution: [], evolutionError: 'boom' }, 'unavailable', false],
    [{ evolution: [], evolutionError: null }, 'empty', true],
    [{ evolution: [{}], evolutionError: 'boom' }, 'timeline', false],
    [{ evolution: [{}], evolutionError: null }, 'timeline', false],
  ])('evolution %j shows %s and loads: %s', (state, body, load) => {
    expect(evolutionBody(state)).toBe(body);
    expect(evolutionNeedsLoad(state)).toBe(load);
  });

  it.each([
    [[skill('k', { enabled: false })], { enabled: true }, false],
    [[skill('k')], { enabled: false }, true],
    [[skill('other', { enabled: false })], { enabled: false }, false],
    [[], {}, true],
  ])('drawer action with list %j and detail %j shows enabled %s', (skills, detail, enabled) => {
    expect(drawerEnabled(skills, skill('k', detail))).toBe(enabled);
  });
});
