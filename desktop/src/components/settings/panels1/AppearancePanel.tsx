// 外观: the appearance extras, previewed on the page as they are edited, the
// density, and the extras' export to and import from a file.
import { useLayoutEffect, useRef } from 'react';
import { useApp } from '../../../state/store';
import { ColorField, Row, SaveBar, SectionCard, Seg, Switch, useDraft, useSettings, type PanelProps, type SegOption } from '../shared';
import {
  CODE_SIZE_MAX,
  CODE_SIZE_MIN,
  applyVisualExtras,
  previewVisualExtras,
  storedVisualExtras,
  updateExtras,
  type AppearanceExtra,
} from '../../../lib/visual-extras';
import { APPEARANCE_FILE, appearanceFileText, readAppearanceFile } from '../../../lib/appearance-file';
import { downloadText, pickTextFile } from '../../../lib/system';

const MODES: readonly SegOption<AppearanceExtra['mode']>[] = [
  { value: 'light', label: '浅色' },
  { value: 'dark', label: '深色' },
  { value: 'system', label: '跟随系统' },
];
const CONTRASTS: readonly SegOption<AppearanceExtra['contrast']>[] = [
  { value: 'soft', label: '柔和' },
  { value: 'normal', label: '标准' },
  { value: 'strong', label: '强烈' },
];
const DENSITIES: readonly SegOption<'compact' | 'cozy'>[] = [
  { value: 'compact', label: '紧凑' },
  { value: 'cozy', label: '舒适' },
];
const CHAT_WIDTHS: readonly SegOption<AppearanceExtra['chat_width']>[] = [
  { value: 'compact', label: '紧凑' },
  { value: 'cozy', label: '舒适' },
  { value: 'wide', label: '宽' },
];
/**
 * A stored value as its field shows it. The draft keeps values the panel's
 * checks do not accept (they are saved back unchanged, never applied), so a
 * field may hold any JSON value.
 */
function textOf(value: unknown): string {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  return value === undefined || value === null ? '' : JSON.stringify(value);
}

/** Accents that sit well with the window's wallpaper glow. */
const WALLPAPER_ACCENTS = ['#4f7a66', '#a07e3e', '#4e8766', '#577492'];

export function AppearancePanel(_props: PanelProps) {
  const { config, save, flash } = useSettings();
  const { appearance, setAppearance, theme, toggleTheme } = useApp();
  const [draft, setDraft] = useDraft(storedVisualExtras);

  // The draft shows on the page as it is edited, also over a theme change
  // meanwhile; leaving the panel drops it and shows the saved extras again.
  const saved = useRef(config);
  saved.current = config;
  useLayoutEffect(() => {
    previewVisualExtras(draft);
    applyVisualExtras(draft);
  }, [draft]);
  useLayoutEffect(
    () => () => {
      previewVisualExtras(null);
      applyVisualExtras(storedVisualExtras(saved.current));
    },
    [],
  );

  const update = (fields: Partial<AppearanceExtra>, correct = true) => setDraft((d) => updateExtras(d, fields, correct, theme));

  const chooseMode = (mode: AppearanceExtra['mode']) => {
    update({ mode }, false);
    if ((mode === 'light' && theme === 'dark') || (mode === 'dark' && theme === 'light')) toggleTheme();
  };

  // The file is the user's whatever the kernel answers; the save's outcome is told beside it.
  const exportFile = async () => {
    downloadText(APPEARANCE_FILE, appearanceFileText(draft));
    await save({ appearance_extra: draft }, '外观配置已导出', '外观配置已导出；');
  };

  const importFile = async () => {
    const file = await pickTextFile('.json');
    if (!file) return;
    const read = readAppearanceFile(file.text, draft);
    if (read.kind === 'unreadable') return flash('解析失败：不是有效的外观配置');
    if (read.kind === 'wrong-format') return flash('文件格式不符');
    setDraft(read.extras);
    const note = read.ignored.length ? '（已忽略无效项：' + read.ignored.join('、') + '）' : '';
    await save({ appearance_extra: read.extras }, '外观配置已导入' + note);
  };

  return (
    <SectionCard title="外观">
      <Row title="明暗模式" hint="浅色 / 深色 / 跟随系统（config.appearance_extra.mode）">
        <Seg ariaLabel="明暗模式" value={draft.mode} options={MODES} onChange={chooseMode} />
      </Row>
      <Row title="强调色" hint="按钮、链接与选中状态（低对比自动校正）">
        <ColorField label="强调色" value={textOf(draft.accent)} onChange={(accent) => update({ accent }, false)} />
      </Row>
      <Row title="背景色" hint="窗口底色（低对比自动校正前景）">
        <ColorField label="背景色" value={textOf(draft.bg)} onChange={(bg) => update({ bg })} />
      </Row>
      <Row title="前景色" hint="正文颜色（与背景对比度 < 4.5 时自动校正）">
        <ColorField label="前景色" value={textOf(draft.fg)} onChange={(fg) => update({ fg })} />
      </Row>
      <Row title="壁纸自动配色" hint="跟随窗口壁纸主色调整界面光晕与强调色（手动色板模式）">
        <Switch label="壁纸自动配色" checked={draft.auto_wallpaper === true} onChange={(on) => update({ auto_wallpaper: on }, false)} />
      </Row>
      {draft.auto_wallpaper === true ? (
        <Row title="壁纸主色板" hint="选择与壁纸协调的主色，光晕随之调整">
          <div className="theme-pair">
            {WALLPAPER_ACCENTS.map((colour) => (
              <button
                key={colour}
                type="button"
                className={'theme-swatch' + (draft.accent === colour ? ' active' : '')}
                aria-pressed={draft.accent === colour}
                onClick={() => update({ accent: colour }, false)}
              >
                <span className="theme-swatch-dot" style={{ background: colour }} />
                {colour}
              </button>
            ))}
          </div>
        </Row>
      ) : null}
      <Row title="对比度" hint="调整描边、悬停与控件层级的视觉强度">
        <Seg ariaLabel="对比度" value={draft.contrast} options={CONTRASTS} onChange={(contrast) => update({ contrast }, false)} />
      </Row>
      <Row title="密度" hint="紧凑 = 更小的间距与行高">
        <Seg ariaLabel="密度" value={appearance.density} options={DENSITIES} onChange={(density) => setAppearance({ density })} />
      </Row>
      <Row title="代码字体" hint="调整代码片段、文件查看器、差异视图和终端的字体">
        <input
          className="field-input mono"
          aria-label="代码字体"
          spellCheck={false}
          value={textOf(draft.code_font)}
          onChange={(e) => update({ code_font: e.target.value }, false)}
        />
      </Row>
      <Row title="代码字体大小" hint="调整聊天代码、差异视图和终端使用的字号">
        <input
          type="range"
          aria-label="代码字体大小"
          min={CODE_SIZE_MIN}
          max={CODE_SIZE_MAX}
          step={1}
          value={textOf(draft.code_size)}
          onChange={(e) => update({ code_size: Number(e.target.value) }, false)}
        />
        <span className="mono">{textOf(draft.code_size)}px</span>
      </Row>
      <Row title="聊天列宽" hint="控制聊天内容与输入框的列宽">
        <Seg ariaLabel="聊天列宽" value={draft.chat_width} options={CHAT_WIDTHS} onChange={(chat_width) => update({ chat_width }, false)} />
      </Row>

      <SaveBar label="保存并导出外观配置" onSave={() => save({ appearance_extra: draft }, '外观设置已保存')} />
      <div className="modal-actions">
        <button type="button" className="btn btn-ghost lift" onClick={() => void exportFile()}>
          导出外观配置
        </button>
        <button type="button" className="btn btn-ghost lift" onClick={() => void importFile()}>
          导入外观配置
        </button>
      </div>
    </SectionCard>
  );
}
