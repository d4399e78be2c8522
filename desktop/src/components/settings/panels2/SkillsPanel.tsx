// The skill library in the settings: the list, the SKILL.md editor,
// installation from a Git address and import from a markdown file.
import { useEffect, useRef, useState } from 'react';
import { useApp } from '../../../state/store';
import { pickTextFile } from '../../../lib/system';
import { outcomeText } from '../../../lib/rpc-outcome';
import {
  SKILL_BODY_PLACEHOLDER,
  importedSkillDraft,
  newSkillDraft,
  storedSkillDraft,
  type SkillDraft,
} from '../../../lib/skill-drafts';
import { Field, SectionCard, onEnter, type PanelProps } from '../shared';
import { TextInput } from './TextInput';

const GIT_PLACEHOLDER = 'https://git.example.com/team/my-skill.git';

export function SkillsPanel({ flash }: PanelProps) {
  const { skills, skillsError, loadSkills, rpcCall, setView } = useApp();
  const [draft, setDraft] = useState<SkillDraft | null>(null);
  const [gitUrl, setGitUrl] = useState('');
  // One busy text for the editor's save and the Git install; empty when idle.
  const [busy, setBusy] = useState('');
  // Only the latest way of opening the editor opens it: a slow skills/get
  // answered after a newer draft was opened is dropped.
  const opening = useRef(0);

  useEffect(() => {
    void loadSkills();
  }, [loadSkills]);

  const open = (next: SkillDraft | null) => {
    opening.current += 1;
    setDraft(next);
  };

  const edit = async (id: string) => {
    const request = ++opening.current;
    const answer = await rpcCall('skills/get', { id });
    if (request !== opening.current) return;
    // A failed read opens nothing: an empty editor, once saved, would wipe the skill.
    const stored = answer.ok ? storedSkillDraft(id, answer.result) : null;
    if (stored) open(stored);
    else flash('读取技能失败：' + (answer.ok ? '内核未返回 SKILL.md 正文' : answer.error || '内核未提供 skills/get'));
  };

  const remove = async (id: string, name: string) => {
    if (!window.confirm('删除技能「' + name + '」？此操作无法恢复。')) return;
    const answer = await rpcCall('skills/delete', { id });
    flash(outcomeText(answer, '技能已删除', '删除失败：', '内核未提供 skills/delete'));
    void loadSkills();
  };

  const saveSkill = async (skill: SkillDraft) => {
    // The editor being saved; another one opened meanwhile holds a newer draft.
    const saving = opening.current;
    setBusy('保存中…');
    const answer = await rpcCall('skills/save', { id: skill.id, name: skill.name, body: skill.body });
    setBusy('');
    flash(outcomeText(answer, '技能已保存', '保存失败：', '内核未提供 skills/save（契约并行开发中）'));
    if (answer.ok) {
      if (saving === opening.current) open(null);
      void loadSkills();
    }
  };

  const install = async () => {
    const url = gitUrl.trim();
    if (!url) {
      flash('请输入 Git 仓库地址');
      return;
    }
    setBusy('安装中…');
    const answer = await rpcCall('skills/install', { url });
    setBusy('');
    flash(outcomeText(answer, '技能已从 Git 安装', '安装失败：', '内核未提供 skills/install（契约并行开发中）'));
    if (answer.ok) {
      setGitUrl('');
      void loadSkills();
    }
  };

  const importFile = async () => {
    const file = await pickTextFile('.md');
    if (!file) return;
    open(importedSkillDraft(file, Date.now()));
    flash('已读入技能文件，确认后保存');
  };

  const busyText = busy ? <span className="field-dim">{busy}</span> : null;

  return (
    <>
      <SectionCard title="我的技能">
        <p className="settings-hint">技能库（SKILL.md = YAML frontmatter + 正文）。写入经 skills/save 契约，内核未就绪时如实提示。</p>
        {skills.length === 0 ? (
          <p className="settings-hint">{skillsError ? '读取技能失败：' + skillsError : '暂无技能。新建或从 Git 安装一个。'}</p>
        ) : (
          <div className="about-grid">
            {skills.map((skill) => (
              <div key={skill.id} className="about-row">
                <div>
                  <b>{skill.name}</b> <span className="field-dim mono">{skill.id}</span>
                </div>
                <div className="settings-actions">
                  <button type="button" className="btn btn-ghost btn-sm" onClick={() => void edit(skill.id)}>
                    编辑
                  </button>
                  <button type="button" className="btn btn-ghost btn-sm" onClick={() => void remove(skill.id, skill.name)}>
                    删除
                  </button>
                </div>
              </div>
            ))}
          </div>
        )}

        {draft ? (
          <div className="hook-group">
            <div className="field-label">{draft.isNew ? '新建技能' : '编辑技能：' + draft.id}</div>
            <Field label="技能名称">
              <TextInput label="技能名称" value={draft.name} onChange={(name) => setDraft({ ...draft, name })} />
            </Field>
            <Field label="SKILL.md（YAML frontmatter + 正文）">
              <textarea
                className="field-input mono"
                rows={12}
                spellCheck={false}
                placeholder={SKILL_BODY_PLACEHOLDER}
                value={draft.body}
                onChange={(e) => setDraft({ ...draft, body: e.target.value })}
              />
            </Field>
            <div className="settings-actions">
              <button type="button" className="btn btn-ghost btn-sm" onClick={() => open(null)}>
                取消
              </button>
              <button type="button" className="btn btn-primary btn-sm lift" disabled={busy !== ''} onClick={() => void saveSkill(draft)}>
                保存技能
              </button>
              {busyText}
            </div>
          </div>
        ) : null}

        <div className="settings-actions">
          <button type="button" className="btn btn-primary lift" onClick={() => open(newSkillDraft(Date.now()))}>
            新建技能
          </button>
          <button type="button" className="btn btn-ghost lift" onClick={() => setView('skills')}>
            打开技能库
          </button>
        </div>
      </SectionCard>

      <SectionCard title="从 Git 安装技能">
        <div className="hook-row">
          <TextInput
            mono
            label="Git 仓库地址"
            placeholder={GIT_PLACEHOLDER}
            value={gitUrl}
            onChange={setGitUrl}
            onKeyDown={onEnter(() => {
              if (busy === '') void install();
            })}
          />
          <button type="button" className="btn btn-primary lift" disabled={busy !== ''} onClick={() => void install()}>
            安装
          </button>
          {busyText}
        </div>
      </SectionCard>

      <SectionCard title="上传技能">
        <div className="settings-actions">
          <button type="button" className="btn btn-ghost lift" onClick={() => void importFile()}>
            选择 .md 文件导入
          </button>
        </div>
      </SectionCard>
    </>
  );
}
