import { describe, expect, it } from 'vitest';
import { importedSkillDraft, newSkillDraft, storedSkillDraft } from './skill-drafts';

const NOW = 1_700_000_000_000;
const ID = 'skill-' + NOW.toString(36);

describe('skill drafts', () => {
  it('a new skill', () => {
    expect(newSkillDraft(NOW)).toEqual({ id: ID, name: '新技能', body: '', isNew: true });
  });

  it.each([
    ['My Skill.MD', 'My Skill'],
    ['notes.md', 'notes'],
    ['notes.md.md', 'notes.md'],
    ['README.markdown', 'README.markdown'],
    ['.md', ''],
  ])('a file named %j opens a draft named %j with its text', (name, want) => {
    expect(importedSkillDraft({ name, text: '---\nname: x\n---\n' }, NOW)).toEqual({ id: ID, name: want, body: '---\nname: x\n---\n', isNew: true });
  });

  it.each([
    ['its name and body', { name: '简洁答复', body: '# 正文' }, { id: 'concise', name: '简洁答复', body: '# 正文', isNew: false }],
    ['an empty body', { name: 'n', body: '' }, { id: 'concise', name: 'n', body: '', isNew: false }],
    ['no name', { body: 'b' }, { id: 'concise', name: 'concise', body: 'b', isNew: false }],
    ['no body', { name: 'n' }, null],
    ['a body of another shape', { name: 'n', body: ['b'] }, null],
    ['no detail at all', null, null],
  ])('a skills/get answer with %s', (_name, detail, want) => {
    expect(storedSkillDraft('concise', detail)).toEqual(want);
  });
});
