// 通用: the use mode (saved at once), the application switches, notifications, PTC and indexing.
import { DRAFT_NOTE, Row, SaveBar, SectionCard, Switch, useDraft, useSettings, useSliceDraft, type PanelProps } from '../shared';
import { modeSwitchedText, type UseMode } from '../../../lib/preferences';
import {
  autostartSupported,
  ensureNotificationPermission,
  notificationSupported,
  openNotificationSettings,
  setAutostart,
  setKeepAwake,
  traySupported,
  wakeLockSupported,
} from '../../../lib/system';

const MODE_CARDS: readonly { mode: UseMode; title: string; desc: string }[] = [
  { mode: 'coding', title: '适用于编程开发', desc: '保留技术细节与开发工具：具体文件、命令、参数与可执行代码优先。' },
  { mode: 'daily', title: '适用于日常工作', desc: '减少技术细节干扰：通俗表达、轻量步骤、生活化措辞。' },
];

export function GeneralPanel(_props: PanelProps) {
  const { save, flash } = useSettings();
  const [mode, setMode] = useDraft((config) => (typeof config?.mode === 'string' ? config.mode : 'coding'));
  const [general, setGeneral] = useSliceDraft('general');
  const [notifications, setNotifications] = useSliceDraft('notifications');
  const [ptc, setPtc] = useSliceDraft('ptc');
  const [indexing, setIndexing] = useSliceDraft('indexing');

  const chooseMode = (next: UseMode) => {
    setMode(next);
    void save({ mode: next }, modeSwitchedText(next));
  };

  // The switches change the draft only; what the system did is flashed at once.
  const setTray = (on: boolean) => {
    setGeneral((g) => ({ ...g, tray: on }));
    if (on && !traySupported()) flash('当前环境不支持托盘图标（需桌面壳层）' + DRAFT_NOTE);
  };
  // A switch that the system follows at once: without the facility, or when
  // it fails, the flash says so.
  const followSystem = (supported: boolean, apply: () => Promise<boolean>, unsupported: string, failed: string) => {
    if (!supported) return flash(unsupported);
    void apply().then((ok) => {
      if (!ok) flash(failed);
    });
  };
  const setStartAtLogin = (on: boolean) => {
    setGeneral((g) => ({ ...g, autostart: on }));
    followSystem(autostartSupported(), () => setAutostart(on), '当前环境不支持自启动注册' + DRAFT_NOTE, '系统自启动注册失败' + DRAFT_NOTE);
  };
  const setAwake = (on: boolean) => {
    setGeneral((g) => ({ ...g, keep_awake: on }));
    followSystem(wakeLockSupported(), () => setKeepAwake(on), '当前环境不支持 Wake Lock' + DRAFT_NOTE, 'Wake Lock 获取失败');
  };
  const setDesktopNotes = (on: boolean) => {
    setNotifications((n) => ({ ...n, desktop: on }));
    if (!on || !notificationSupported()) return;
    void ensureNotificationPermission().then((granted) => {
      if (!granted) flash('通知权限未授予');
    });
  };
  const openSystemSettings = () => {
    void openNotificationSettings().then((answer) => flash(answer === 'copied' ? '命令已复制到剪贴板' : '当前环境不支持直接打开'));
  };

  return (
    <>
      <SectionCard title="模式" bare>
        <div className="mode-pair" role="radiogroup" aria-label="使用模式">
          {MODE_CARDS.map((card) => (
            <button
              key={card.mode}
              type="button"
              role="radio"
              aria-checked={mode === card.mode}
              className={'mode-card' + (mode === card.mode ? ' active' : '')}
              onClick={() => chooseMode(card.mode)}
            >
              <span className="mode-card-radio" aria-hidden="true" />
              <span className="mode-card-title">{card.title}</span>
              <span className="mode-card-desc">{card.desc}</span>
            </button>
          ))}
        </div>
      </SectionCard>

      <SectionCard title="应用">
        <Row title="显示在菜单栏" hint="在菜单栏/系统托盘显示应用图标（config.general.tray）">
          <Switch label="显示在菜单栏" checked={general.tray} onChange={setTray} />
        </Row>
        <Row title="开机自启动" hint="登录时自动启动应用（config.general.autostart）">
          <Switch label="开机自启动" checked={general.autostart} onChange={setStartAtLogin} />
        </Row>
        <Row
          title="保持唤醒"
          hint="接通电源时，如有运行中的任务、已启用的定时任务或远程控制，阻止电脑自动睡眠（Wake Lock，config.general.keep_awake）"
        >
          <Switch label="保持唤醒" checked={general.keep_awake} onChange={setAwake} />
        </Row>
        <Row title="通知" hint="桌面通知（Web Notification，config.notifications.desktop）">
          <Switch label="桌面通知" checked={notifications.desktop} onChange={setDesktopNotes} />
        </Row>
        <Row title="子 Agent 和后台任务进度通知" hint="子 Agent 与后台任务推进时也发通知（config.notifications.background_progress）">
          <Switch
            label="后台任务进度通知"
            checked={notifications.background_progress}
            onChange={(on) => setNotifications((n) => ({ ...n, background_progress: on }))}
          />
        </Row>
        <Row title="系统通知设置" hint="打开 Windows 通知设置页（ms-settings:notifications）">
          <button type="button" className="btn btn-ghost btn-sm lift" onClick={openSystemSettings}>
            打开系统通知设置
          </button>
        </Row>
        <Row title="加入提前灰度" hint="优先体验最新版本功能（config.general.early_access）">
          <Switch label="加入提前灰度" checked={general.early_access} onChange={(on) => setGeneral((g) => ({ ...g, early_access: on }))} />
        </Row>
        <Row
          title="程序化工具调用（PTC）"
          hint="通过代码组合调用工具，适用于批量处理与多步任务。新对话或上下文压缩后生效（config.ptc）"
        >
          <Switch label="程序化工具调用" checked={ptc} onChange={setPtc} />
        </Row>
        <Row title="加速索引" hint="为工作区构建索引以加速检索与引用（config.indexing）">
          <Switch label="加速索引" checked={indexing} onChange={setIndexing} />
        </Row>
      </SectionCard>

      <SaveBar label="保存通用设置" onSave={() => save({ general, notifications, ptc, indexing }, '通用设置已保存')} />
    </>
  );
}
