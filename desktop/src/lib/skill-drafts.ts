// The skill editor's drafts: new, imported from a file, or read with skills/get.
import { isPlainObject } from './config-values';

export interface SkillDraft {
  id: string;
  name: string;
  /** The whole SKILL.md text: YAML front matter, then the body. */
  body: string;
  /** Only changes the editor's caption. */
  isNew: boolean;
}

export const SKILL_BODY_PLACEHOLDER = ['---', 'name: 我的技能', 'description: 做什么', '---', '', '步骤：', '1. …'].join('\n');

/** The id the panel gives a skill it creates: "skill-" and the time in base 36. */
export function newSkillId(now: number): string {
  return 'skill-' + now.toString(36);
}

export function newSkillDraft(now: number): SkillDraft {
  return { id: newSkillId(now), name: '新技能', body: '', isNew: true };
}

/** A draft from a chosen markdown file, named after the file without a final ".md" in any case. */
export function importedSkillDraft(file: { name: string; text: string }, now: number): SkillDraft {
  return { id: newSkillId(now), name: file.name.replace(/\.md$/i, ''), body: file.text, isNew: true };
}

/**
 * The draft of a stored skill from the `skills/get` answer, or null when the
 * answer holds no SKILL.md text: an editor opened empty would, once saved,
 * replace the skill's text with nothing.
 */
export function storedSkillDraft(id: string, detail: unknown): SkillDraft | null {
  if (!isPlainObject(detail) || typeof detail.body !== 'string') return null;
  const name = typeof detail.name === 'string' && detail.name !== '' ? detail.name : id;
  return { id, name, body: detail.body, isNew: false };
}
