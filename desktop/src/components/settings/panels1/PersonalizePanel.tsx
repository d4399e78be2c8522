// 个性化: how the assistant addresses the user, custom instructions, and the memory preferences.
import { Field, Row, SaveBar, SectionCard, StyledSelect, Switch, useDraft, useSettings, useSliceDraft, type PanelProps } from '../shared';

/** The two free texts that the agents are given about the user. */
const NOTES = [
  {
    field: 'custom_instructions',
    label: '自定义指令',
    hint: '定义 Agent 应该如何工作、回答和执行任务，为此设备上的所有 Agent 提供额外指令和上下文。',
    rows: 6,
    placeholder: '例如：\n回答优先给结论再给理由\n改动前先说明风险',
  },
  {
    field: 'about_you',
    label: '关于你',
    hint: '告诉 Agent 你的背景和长期偏好。',
    rows: 5,
    placeholder: '例如：\n我是后端工程师，主要写 Python\n偏好中文回复、少用表情',
  },
] as const;

const MEMORY_MODELS = [{ value: '', label: '跟随活动模型' }] as const;

export function PersonalizePanel(_props: PanelProps) {
  const { save } = useSettings();
  const [userName, setUserName] = useDraft((config) => (typeof config?.user_name === 'string' ? config.user_name : ''));
  const [personalize, setPersonalize] = useSliceDraft('personalize');
  const [memoryPrefs, setMemoryPrefs] = useSliceDraft('memory_prefs');
  const [memoryModel, setMemoryModel] = useSliceDraft('memory_model');

  const setPref = (key: keyof typeof memoryPrefs, on: boolean) => setMemoryPrefs((m) => ({ ...m, [key]: on }));

  return (
    <>
      <SectionCard title="个性化">
        <Row title="用户称呼" hint="助手在对话中以此称呼你（config.user_name，注入 system prompt）">
          <div className="key-row">
            <input
              className="field-input"
              aria-label="用户称呼"
              placeholder="例如：阿潮"
              value={userName}
              onChange={(e) => setUserName(e.target.value)}
            />
          </div>
        </Row>
        {NOTES.map((note) => (
          <Field key={note.field} label={note.label} hint={note.hint}>
            <textarea
              className="field-input checklist-input"
              rows={note.rows}
              placeholder={note.placeholder}
              value={personalize[note.field]}
              onChange={(e) => setPersonalize((p) => ({ ...p, [note.field]: e.target.value }))}
            />
          </Field>
        ))}
      </SectionCard>

      <SectionCard title="记忆">
        <Row title="收集" hint="从会话中识别值得长期保留的信息（config.memory_prefs.collect）">
          <Switch label="收集记忆" checked={memoryPrefs.collect} onChange={(on) => setPref('collect', on)} />
        </Row>
        <Row title="保留" hint="在提示词、提醒和自动维护中使用已保存的记忆（config.memory_prefs.retain）">
          <Switch label="保留记忆" checked={memoryPrefs.retain} onChange={(on) => setPref('retain', on)} />
        </Row>
        <Row title="整合" hint="自动整理记忆，合并重复条目（config.memory_prefs.consolidate）">
          <Switch label="整合记忆" checked={memoryPrefs.consolidate} onChange={(on) => setPref('consolidate', on)} />
        </Row>
        <Row title="记忆抽取模型" hint="抽取与整理长期记忆所用的模型，更换后从下一次记忆任务起生效（config.memory_model）">
          <StyledSelect ariaLabel="记忆模型" width={200} value={memoryModel} options={MEMORY_MODELS} onChange={setMemoryModel} />
        </Row>
      </SectionCard>

      <SectionCard title="修改确认">
        <Row title="丢弃未保存修改前确认" hint="离开本页且有未保存修改时弹出确认">
          <b>已启用（固定行为）</b>
        </Row>
      </SectionCard>

      <SaveBar
        label="保存个性化设置"
        onSave={() =>
          save(
            { personalize, memory_prefs: memoryPrefs, memory_model: memoryModel, user_name: userName.trim() },
            '个性化设置已保存',
          )
        }
      />
    </>
  );
}
