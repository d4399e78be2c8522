// What the skills and evolution page shows, as pure functions: source tags,
// event kinds, the library's filters and search, success rates, times and
// which body each tab shows.
import type { SkillInfo } from '@tidewright/shared/types';

export type SkillFilter = 'all' | 'on' | 'off' | 'extracted' | 'user';

/** The filter chips, in their order. */
export const SKILL_FILTERS: ReadonlyArray<{ id: SkillFilter; label: string }> = [
  { id: 'all', label: '全部' },
  { id: 'on', label: '已启用' },
  { id: 'off', label: '已停用' },
  { id: 'extracted', label: '自动生成' },
  { id: 'user', label: '用户编写' },
];

/** The source tag's text for the known sources. */
export const SOURCE_LABEL: Readonly<Record<string, string>> = {
  extracted: '自动生成',
  user: '用户编写',
};

// Lookups by a kernel's text go through own properties only: a source or kind
// named "constructor" must not find Object's members.
const own = <T>(table: Readonly<Record<string, T>>, key: unknown): T | undefined =>
  typeof key === 'string' && Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined;

/** The source tag's text: the known label, else the source itself, "技能" without one. */
export function sourceLabel(source: unknown): string {
  const known = own(SOURCE_LABEL, source);
  if (known !== undefined) return known;
  return typeof source === 'string' && source !== '' ? source : '技能';
}

/** The source tag's classes. */
export function sourceTagClass(source: unknown): string {
  return source === 'user' ? 'tagx tagx-user' : 'tagx tagx-new';
}

export interface EvoMeta {
  icon: string;
  label: string;
  className: string;
}

/** Icon, label and class of each evolution event kind. */
export const EVO_META: Readonly<Record<string, EvoMeta>> = {
  skill_promoted: { icon: '↑', label: '技能晋升', className: 'evo-promoted' },
  skill_retired: { icon: '↓', label: '技能退休', className: 'evo-retired' },
  skill_applied: { icon: '⚡', label: '技能应用', className: 'evo-applied' },
  memory_consolidated: { icon: '◈', label: '记忆巩固', className: 'evo-consolidated' },
  behavior_tuned: { icon: '≈', label: '行为调优', className: 'evo-tuned' },
};

const EVO_OTHER: EvoMeta = { icon: '·', label: '事件', className: 'evo-other' };

export function evoMeta(kind: unknown): EvoMeta {
  return own(EVO_META, kind) ?? EVO_OTHER;
}

// ------------------------------------------------------------- the library

const texts = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : [];

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

/** A skill without an `enabled` field counts as enabled. */
export function isEnabled(skill: Pick<SkillInfo, 'enabled'>): boolean {
  return skill.enabled !== false;
}

function allowedBy(filter: SkillFilter, skill: SkillInfo): boolean {
  switch (filter) {
    case 'on':
      return isEnabled(skill);
    case 'off':
      return skill.enabled === false;
    case 'extracted':
    case 'user':
      return skill.source === filter;
    default:
      return true;
  }
}

/** Name, description, keywords and triggers as one lower-cased text. */
function searchText(skill: SkillInfo): string {
  return [text(skill.name), text(skill.description), texts(skill.keywords).join(' '), texts(skill.triggers).join(' ')]
    .join(' ')
    .toLowerCase();
}

/** The skills the filter allows and the query matches, in the given order. */
export function visibleSkills(skills: readonly SkillInfo[], filter: SkillFilter, query: string): SkillInfo[] {
  const needle = query.trim().toLowerCase();
  return skills.filter((s) => allowedBy(filter, s) && (needle === '' || searchText(s).includes(needle)));
}

/** The card's tags: the first three keywords, or of the triggers when there are no keywords. */
export function skillTags(skill: SkillInfo): string[] {
  const source = skill.keywords !== undefined ? skill.keywords : skill.triggers;
  return texts(source).slice(0, 3);
}

const count = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

export function usesOf(skill: SkillInfo): number {
  return count(skill.uses);
}

/** The success rate in whole percent as the kernel gave it; 150 % stays 150 %. */
export function ratePercent(rate: unknown): number {
  return Math.round(count(rate) * 100);
}

export type RateLevel = 'high' | 'mid' | 'low';

/** The success bar: its width in percent (0 to 100) and its colour level. */
export function successBar(rate: unknown): { percent: number; level: RateLevel } {
  const percent = Math.round(Math.min(1, Math.max(0, count(rate))) * 100);
  return { percent, level: percent >= 80 ? 'high' : percent >= 50 ? 'mid' : 'low' };
}

// h23 rather than hour12: false, which some engines render as "24:05" after midnight.
const TIME_FORMAT = new Intl.DateTimeFormat('zh-CN', {
  month: '2-digit',
  day: '2-digit',
  hour: '2-digit',
  minute: '2-digit',
  hourCycle: 'h23',
});

/** Month, day, hour and minute in local time on a 24-hour clock; "" for a text that is not a date. */
export function fmtTime(value: unknown): string {
  if (typeof value !== 'string' || value === '') return '';
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? '' : TIME_FORMAT.format(date);
}

// ------------------------------------------------------------------ bodies

export type LibraryBody = 'unavailable' | 'loading' | 'no-match' | 'list';

/** What the library tab shows: the first case that holds. */
export function libraryBody(s: {
  skills: readonly unknown[];
  skillsError: string | null;
  skillsLoading: boolean;
  visible: number;
}): LibraryBody {
  if (s.skillsError && s.skills.length === 0) return 'unavailable';
  if (s.skillsLoading && s.skills.length === 0) return 'loading';
  if (s.visible === 0) return 'no-match';
  return 'list';
}

export type EvolutionBody = 'unavailable' | 'empty' | 'timeline';

export function evolutionBody(s: { evolution: readonly unknown[]; evolutionError: string | null }): EvolutionBody {
  if (s.evolutionError && s.evolution.length === 0) return 'unavailable';
  return s.evolution.length === 0 ? 'empty' : 'timeline';
}

/** The evolution tab loads only while it holds nothing and has not failed. */
export function evolutionNeedsLoad(s: { evolution: readonly unknown[]; evolutionError: string | null }): boolean {
  return s.evolution.length === 0 && !s.evolutionError;
}

/**
 * The state the drawer's action shows: the listed entry's when the list holds
 * the skill (the switch changes it at once and turns it back on failure), else
 * the detail's own.
 */
export function drawerEnabled(skills: readonly SkillInfo[], detail: SkillInfo): boolean {
  const listed = skills.find((s) => s.id === detail.id);
  return isEnabled(listed ?? detail);
}
