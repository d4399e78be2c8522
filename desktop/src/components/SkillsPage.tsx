// The skills and evolution page: the kernel's skill library (search, filters,
// switches, a detail drawer) and its evolution timeline. Everything comes from
// the store's skill and evolution fields and their loaders.
import { useEffect, useState } from 'react';
import type { EvolutionEvent, SkillInfo } from '@tidewright/shared/types';
import { useApp } from '../state/store';
import { FlipGroup } from './FlipGroup';
import {
  SKILL_FILTERS,
  drawerEnabled,
  evoMeta,
  evolutionBody,
  evolutionNeedsLoad,
  fmtTime,
  isEnabled,
  libraryBody,
  ratePercent,
  skillTags,
  sourceLabel,
  sourceTagClass,
  successBar,
  usesOf,
  visibleSkills,
  type SkillFilter,
} from '../lib/skills';
import '../styles/pages/skills.css';

export { EVO_META, SOURCE_LABEL, fmtTime } from '../lib/skills';

type Tab = 'skills' | 'evolution';

function CodeIcon() {
  return (
    <svg viewBox="0 0 24 24" width="18" height="18" fill="none" stroke="currentColor" strokeWidth={1.6} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      <path d="M8.5 7L3.5 12l5 5M15.5 7l5 5-5 5M13.5 4.5l-3 15" />
    </svg>
  );
}

function CrossIcon() {
  return (
    <svg viewBox="0 0 24 24" width="16" height="16" fill="none" stroke="currentColor" strokeWidth={1.8} strokeLinecap="round" aria-hidden="true">
      <path d="M6 6l12 12M18 6L6 18" />
    </svg>
  );
}

export function SuccessBar({ rate }: { rate: unknown }) {
  const { percent, level } = successBar(rate);
  return (
    <span className="success-bar" title={`成功率 ${percent}%`}>
      <i data-rate={level} style={{ width: `${percent}%` }} />
    </span>
  );
}

export function SkillCard(props: { skill: SkillInfo; onOpen: () => void; onToggle: (enabled: boolean) => void }) {
  const { skill } = props;
  const enabled = isEnabled(skill);
  return (
    <div className={'skill-card' + (enabled ? '' : ' skill-off')} data-flip-id={'skill-' + skill.id}>
      <button type="button" className="skill-card-main" title="查看详情" onClick={props.onOpen}>
        <span className="skill-ic">
          <CodeIcon />
        </span>
        <span className="skill-body-col">
          <span className="skill-name-row">
            <span className="skill-name">{skill.name}</span>
            <span className={sourceTagClass(skill.source)}>{sourceLabel(skill.source)}</span>
          </span>
          <span className="skill-desc">{skill.description}</span>
          <span className="skill-meta">
            {skillTags(skill).map((tag, i) => (
              <span key={i} className="tagx">
                {tag}
              </span>
            ))}
            <span className="skill-stat">使用 {usesOf(skill)} 次</span>
            <span className="skill-stat skill-rate">
              成功率 <SuccessBar rate={skill.success_rate} /> {ratePercent(skill.success_rate)}%
            </span>
          </span>
        </span>
      </button>
      <button
        type="button"
        role="switch"
        aria-checked={enabled}
        className={'switch' + (enabled ? ' on' : '')}
        title={enabled ? '点击停用' : '点击启用'}
        onClick={() => props.onToggle(!enabled)}
      >
        <span className="switch-knob" />
      </button>
    </div>
  );
}

/** The detail drawer; shown by the page from a card's press until `onClose`. */
export function SkillDrawer({ onClose }: { onClose: () => void }) {
  const { skills, skillDetail, skillDetailLoading, skillDetailError, setSkillEnabled } = useApp();
  const [entered, setEntered] = useState(false);

  useEffect(() => {
    const frame = requestAnimationFrame(() => setEntered(true));
    return () => cancelAnimationFrame(frame);
  }, []);

  const inClass = entered ? ' in' : '';
  let content;
  if (skillDetailLoading) {
    content = <p className="page-empty">加载中…</p>;
  } else if (skillDetail) {
    const d = skillDetail;
    const enabled = drawerEnabled(skills, d);
    const history = Array.isArray(d.history) ? d.history : [];
    const created = d.created_at ? fmtTime(d.created_at) : '';
    content = (
      <>
        <p className="skill-drawer-desc">{d.description}</p>
        <div className="skill-meta">
          <span className={sourceTagClass(d.source)}>{sourceLabel(d.source)}</span>
          <span className="skill-stat">使用 {usesOf(d)} 次</span>
          <span className="skill-stat">成功率 {ratePercent(d.success_rate)}%</span>
          {created ? <span className="skill-stat mono">{created}</span> : null}
        </div>
        <section className="drawer-section">
          <h4 className="field-label">技能内容（body）</h4>
          <pre className="skill-body-pre">{d.body ? d.body : '（空）'}</pre>
        </section>
        <section className="drawer-section">
          <h4 className="field-label">历史（history）</h4>
          {history.length > 0 ? (
            <div className="skill-history">
              {history.map((h, i) => (
                <div key={i}>
                  <span className="skill-history-time mono">{fmtTime(h.at)}</span>
                  <span>{h.event}</span>
                </div>
              ))}
            </div>
          ) : (
            <p className="skill-stat">暂无历史</p>
          )}
        </section>
        <button
          type="button"
          className={'btn ' + (enabled ? 'btn-ghost' : 'btn-primary')}
          onClick={() => void setSkillEnabled(d.id, !enabled)}
        >
          {enabled ? '停用技能' : '启用技能'}
        </button>
      </>
    );
  } else {
    content = (
      <p className="page-empty">{skillDetailError ? `技能详情不可用：${skillDetailError}` : '选择一个技能查看详情'}</p>
    );
  }

  return (
    <div className={'drawer-overlay' + inClass} onClick={onClose}>
      <aside
        className={'skill-drawer' + inClass}
        role="dialog"
        aria-label="技能详情"
        onClick={(e) => e.stopPropagation()}
      >
        <div className="drawer-head">
          <h3>{skillDetail?.name || '技能详情'}</h3>
          <button type="button" className="icon-btn" aria-label="关闭" title="关闭" onClick={onClose}>
            <CrossIcon />
          </button>
        </div>
        <div className="drawer-body">{content}</div>
      </aside>
    </div>
  );
}

export function EvolutionTimeline({ events }: { events: readonly EvolutionEvent[] }) {
  return (
    <FlipGroup className="evo-timeline">
      {events.map((e) => {
        const meta = evoMeta(e.kind);
        return (
          <div key={e.id} className={'evo-item ' + meta.className} data-flip-id={'evo-' + e.id}>
            <div className="evo-rail">
              <span className="evo-icon" aria-hidden="true">
                {meta.icon}
              </span>
            </div>
            <div className="evo-content">
              <div className="evo-top">
                <span className="evo-kind">{meta.label}</span>
                <span className="evo-time mono">{fmtTime(e.created_at)}</span>
              </div>
              <p className="evo-summary">{e.summary}</p>
              {e.evidence ? <div className="evo-evidence mono">{e.evidence}</div> : null}
            </div>
          </div>
        );
      })}
    </FlipGroup>
  );
}

/** The quiet note of a kernel that gave no data, with its error and a retry. */
function DegradeNote(props: { text: string; error: string; onRetry: () => void }) {
  return (
    <div className="page-empty degrade-note">
      <p>{props.text}</p>
      <p className="mono skill-stat">{props.error}</p>
      <button type="button" className="btn btn-ghost btn-sm" onClick={props.onRetry}>
        重试
      </button>
    </div>
  );
}

export function SkillsPage() {
  const {
    skills,
    skillsError,
    skillsLoading,
    skillDetail,
    evolution,
    evolutionError,
    loadSkills,
    setSkillEnabled,
    openSkill,
    closeSkill,
    loadEvolution,
  } = useApp();
  const [tab, setTab] = useState<Tab>('skills');
  const [query, setQuery] = useState('');
  const [filter, setFilter] = useState<SkillFilter>('all');
  // A detail still held from an earlier visit opens the drawer at once.
  const [drawerOpen, setDrawerOpen] = useState(() => skillDetail !== null);

  useEffect(() => {
    void loadSkills();
    // The list is reloaded each time the page is shown, and only then.
  }, []);

  useEffect(() => {
    if (tab === 'evolution' && evolutionNeedsLoad({ evolution, evolutionError })) void loadEvolution();
    // Only a change of tab loads; "刷新" and "重试" load on request.
  }, [tab]);

  const visible = visibleSkills(skills, filter, query);
  const open = (id: string) => {
    setDrawerOpen(true);
    void openSkill(id);
  };
  const close = () => {
    closeSkill();
    setDrawerOpen(false);
  };

  let body;
  if (tab === 'skills') {
    const kind = libraryBody({ skills, skillsError, skillsLoading, visible: visible.length });
    body = (
      <>
        <div className="skills-toolbar">
          <input
            className="field-input search-input"
            type="text"
            placeholder="搜索技能（名称 / 描述 / 关键词）"
            aria-label="搜索技能"
            value={query}
            onChange={(e) => setQuery(e.target.value)}
          />
          <div className="chip-row" role="group" aria-label="筛选">
            {SKILL_FILTERS.map((f) => (
              <button
                key={f.id}
                type="button"
                className={'chip' + (filter === f.id ? ' active' : '')}
                aria-pressed={filter === f.id}
                onClick={() => setFilter(f.id)}
              >
                {f.label}
              </button>
            ))}
          </div>
          <span className="chip-count">{visible.length} 项</span>
        </div>
        {kind === 'unavailable' ? (
          <DegradeNote
            text="内核暂未提供技能数据（可能是 mock 模式或旧版本内核）。"
            error={skillsError ?? ''}
            onRetry={() => void loadSkills()}
          />
        ) : kind === 'loading' ? (
          <p className="page-empty">加载中…</p>
        ) : kind === 'no-match' ? (
          <p className="page-empty">没有匹配的技能</p>
        ) : (
          <FlipGroup className="skill-list">
            {visible.map((s) => (
              <SkillCard
                key={s.id}
                skill={s}
                onOpen={() => open(s.id)}
                onToggle={(enabled) => void setSkillEnabled(s.id, enabled)}
              />
            ))}
          </FlipGroup>
        )}
      </>
    );
  } else {
    const kind = evolutionBody({ evolution, evolutionError });
    body = (
      <>
        <div className="skills-toolbar">
          <span className="page-sub">记录技能晋升、退休、应用与记忆巩固、行为调优的完整轨迹。</span>
          <button type="button" className="btn btn-ghost btn-sm" onClick={() => void loadEvolution()}>
            刷新
          </button>
        </div>
        {kind === 'unavailable' ? (
          <DegradeNote
            text="内核暂未提供进化事件（可能是 mock 模式或旧版本内核）。"
            error={evolutionError ?? ''}
            onRetry={() => void loadEvolution()}
          />
        ) : kind === 'empty' ? (
          <p className="page-empty">暂无进化事件</p>
        ) : (
          <EvolutionTimeline events={evolution} />
        )}
      </>
    );
  }

  return (
    <section className="page skills-page">
      <header className="page-head">
        <h2>技能与进化</h2>
        <div className="chip-row" role="tablist" aria-label="技能与进化">
          {(
            [
              ['skills', '技能库'],
              ['evolution', '进化时间线'],
            ] as const
          ).map(([id, label]) => (
            <button
              key={id}
              type="button"
              role="tab"
              aria-selected={tab === id}
              className={'chip' + (tab === id ? ' active' : '')}
              onClick={() => setTab(id)}
            >
              {label}
            </button>
          ))}
        </div>
      </header>
      {body}
      {drawerOpen || skillDetail !== null ? <SkillDrawer onClose={close} /> : null}
    </section>
  );
}
