// The left column: new task, navigation, the session tree with its context
// menu and in-place rename, and the settings row.
import { useCallback, useEffect, useRef, useState, type MouseEvent, type ReactElement } from 'react';
import { createPortal } from 'react-dom';
import { useApp, type AppState } from '../state/store';
import { workspaceName } from '../lib/kernel-config';
import { isImeComposing } from '../lib/ime';
import { FlipGroup } from '../lib/flip';
import { useOverlayFocus } from '../lib/overlay-focus';
import {
  ArchiveIcon,
  BranchIcon,
  BubbleIcon,
  ChevronRightIcon,
  ClockIcon,
  CopyIcon,
  GearIcon,
  PencilIcon,
  PeopleIcon,
  PlusIcon,
  SparkleIcon,
  StarIcon,
  TerminalIcon,
  TrashIcon,
} from './SidebarIcons';

type ViewName = AppState['view'];

export const NAV: { view: ViewName; label: string; icon: () => ReactElement }[] = [
  { view: 'schedule', label: '定时面板', icon: ClockIcon },
  { view: 'groups', label: '圆桌小组', icon: PeopleIcon },
  { view: 'skills', label: '插件技能', icon: SparkleIcon },
  { view: 'console', label: '控制中心', icon: TerminalIcon },
];

export const RECENT_COUNT = 10;
export const UNTITLED_SESSION = '未命名会话';

/** Room the menu needs to the right of and below the pointer before it opens the other way. */
const MENU_ROOM_X = 204;
const MENU_ROOM_Y = 320;

interface MenuFor {
  id: string;
  x: number;
  y: number;
  title: string;
}

export function menuTransform(x: number, y: number, innerWidth: number, innerHeight: number): string | undefined {
  const left = x + MENU_ROOM_X > innerWidth;
  const up = y + MENU_ROOM_Y > innerHeight;
  if (!left && !up) return undefined;
  return `translate(${left ? '-100%' : '0'}, ${up ? '-100%' : '0'})`;
}

export function Sidebar() {
  const app = useApp();
  const { view, sessions, activeSessionId, archivedIds, health, approvals } = app;
  const [treeOpen, setTreeOpen] = useState(true);
  const [menuFor, setMenuFor] = useState<MenuFor | null>(null);
  const [renamingId, setRenamingId] = useState<string | null>(null);
  const [renameDraft, setRenameDraft] = useState('');

  const closeMenu = useCallback(() => setMenuFor(null), []);

  const archived = new Set(archivedIds);
  const visible = sessions.filter((s) => !archived.has(s.session_id)).slice(0, RECENT_COUNT);
  const pending = approvals.length;

  const openMenu = (e: MouseEvent, id: string, title: string) => {
    e.preventDefault();
    setMenuFor({ id, x: e.clientX, y: e.clientY, title });
  };

  return (
    <aside className="sidebar glass">
      <div className="sidebar-new">
        <button type="button" className="nav-row sidebar-new-btn lift" onClick={() => app.newSession()}>
          <span className="nav-icon">
            <PlusIcon />
          </span>
          <span>新建任务</span>
        </button>
      </div>
      <nav className="sidebar-nav">
        {NAV.map((row) => {
          const active = view === row.view;
          const Icon = row.icon;
          return (
            <button
              key={row.view}
              type="button"
              className={'nav-row' + (active ? ' active' : '')}
              aria-current={active ? 'page' : undefined}
              onClick={() => app.setView(row.view)}
            >
              <span className="nav-indicator" />
              <span className="nav-icon">
                <Icon />
              </span>
              <span>{row.label}</span>
              {row.view === 'console' && pending > 0 ? <span className="nav-badge">{pending}</span> : null}
            </button>
          );
        })}
      </nav>
      <div className="session-list">
        <button
          type="button"
          className="sidebar-section-head sidebar-tree-head"
          aria-expanded={treeOpen}
          onClick={() => setTreeOpen((o) => !o)}
        >
          <span className={'sidebar-tree-chevron' + (treeOpen ? ' open' : '')}>▾</span>
          <span className="project-name">{workspaceName(health)}</span>
          <span className="sidebar-section-count mono num">{sessions.length}</span>
        </button>
        {treeOpen ? (
          visible.length === 0 ? (
            <div className="sidebar-empty">暂无会话——用上方「新建任务」开始。</div>
          ) : (
            <FlipGroup>
              {visible.map((s) => {
                const title = s.title || UNTITLED_SESSION;
                if (renamingId === s.session_id) {
                  return (
                    <RenameRow
                      key={s.session_id}
                      draft={renameDraft}
                      onDraft={setRenameDraft}
                      onCommit={() => {
                        app.renameSession(s.session_id, renameDraft);
                        setRenamingId(null);
                      }}
                      onCancel={() => setRenamingId(null)}
                    />
                  );
                }
                return (
                  <button
                    key={s.session_id}
                    type="button"
                    data-flip-id={'s-' + s.session_id}
                    className={'session-item session-item-sub lift' + (s.session_id === activeSessionId ? ' active' : '')}
                    title={title}
                    onClick={() => app.selectSession(s.session_id)}
                    onContextMenu={(e) => openMenu(e, s.session_id, title)}
                  >
                    <span className="session-title">{title}</span>
                  </button>
                );
              })}
            </FlipGroup>
          )
        ) : null}
      </div>
      <div className="sidebar-foot">
        <button
          type="button"
          className={'nav-row sidebar-settings-row' + (view === 'settings' ? ' active' : '')}
          onClick={() => app.setView('settings')}
        >
          <span className="nav-icon">
            <GearIcon />
          </span>
          <span>设置</span>
        </button>
      </div>
      {menuFor ? (
        <SessionMenu
          menu={menuFor}
          onClose={closeMenu}
          onRename={() => {
            setRenameDraft(menuFor.title);
            setRenamingId(menuFor.id);
          }}
        />
      ) : null}
    </aside>
  );
}

function RenameRow(props: { draft: string; onDraft: (t: string) => void; onCommit: () => void; onCancel: () => void }) {
  // Enter and Escape end the renaming; the blur that follows the field's
  // removal must neither rename a second time nor undo an Escape.
  const ended = useRef(false);
  const end = (commit: boolean) => {
    if (ended.current) return;
    ended.current = true;
    if (commit) props.onCommit();
    else props.onCancel();
  };
  return (
    <div className="session-item session-item-sub renaming">
      <input
        className="session-rename-input"
        autoFocus
        value={props.draft}
        aria-label="重命名对话"
        onChange={(e) => props.onDraft(e.target.value)}
        onKeyDown={(e) => {
          // Enter and Escape confirm or cancel an input method's composition, not the renaming.
          if (isImeComposing(e)) return;
          if (e.key === 'Enter') {
            e.preventDefault();
            end(true);
          } else if (e.key === 'Escape') {
            e.preventDefault();
            end(false);
          }
        }}
        onBlur={() => end(true)}
      />
    </div>
  );
}

function SessionMenu({ menu, onClose, onRename }: { menu: MenuFor; onClose: () => void; onRename: () => void }) {
  const app = useApp();
  const menuRef = useRef<HTMLDivElement>(null);
  useOverlayFocus(menuRef);

  useEffect(() => {
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (e.key === 'Escape' && !isImeComposing(e)) onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);

  const act = (fn: () => void) => () => {
    fn();
    onClose();
  };

  const copyTitle = () => {
    try {
      void navigator.clipboard?.writeText(menu.title)?.catch(() => {});
    } catch {
      // No clipboard: nothing to copy to.
    }
  };

  const transform = menuTransform(menu.x, menu.y, window.innerWidth, window.innerHeight);

  return createPortal(
    <>
      <div
        className="session-ctx-backdrop"
        onClick={onClose}
        onContextMenu={(e) => {
          e.preventDefault();
          onClose();
        }}
      />
      <div
        ref={menuRef}
        className="session-ctx-menu"
        role="menu"
        tabIndex={-1}
        style={{ left: menu.x, top: menu.y, transform }}
      >
        <MenuItem icon={<StarIcon />} label="置顶对话" onClick={act(() => app.pinSession(menu.id))} />
        <MenuItem icon={<PencilIcon />} label="重命名对话" onClick={act(onRename)} />
        <MenuItem icon={<ArchiveIcon />} label="归档对话" onClick={act(() => app.archiveSession(menu.id))} />
        <div className="session-ctx-sep" role="separator" />
        <MenuItem icon={<BubbleIcon />} label="打开侧边聊天" onClick={act(() => app.selectSession(menu.id))} />
        <div className="session-ctx-item has-sub" role="menuitem" aria-haspopup="menu" tabIndex={0}>
          <span className="ctx-ic">
            <CopyIcon />
          </span>
          <span className="ctx-label">复制</span>
          <span className="ctx-more">
            <ChevronRightIcon />
          </span>
          <div className="session-ctx-sub" role="menu">
            <button type="button" role="menuitem" className="session-ctx-item" onClick={act(copyTitle)}>
              复制标题
            </button>
            <button
              type="button"
              role="menuitem"
              className="session-ctx-item"
              onClick={act(() => app.exportSession(menu.id, menu.title))}
            >
              复制记录
            </button>
          </div>
        </div>
        <MenuItem icon={<BranchIcon />} label="分支" onClick={act(() => app.branchSession(menu.id, menu.title))} />
        <div className="session-ctx-sep" role="separator" />
        <MenuItem icon={<TrashIcon />} label="删除对话" danger onClick={act(() => app.deleteSession(menu.id))} />
      </div>
    </>,
    document.body,
  );
}

function MenuItem(props: { icon: ReactElement; label: string; onClick: () => void; danger?: boolean }) {
  return (
    <button
      type="button"
      role="menuitem"
      className={'session-ctx-item' + (props.danger ? ' danger' : '')}
      onClick={props.onClick}
    >
      <span className="ctx-ic">{props.icon}</span>
      <span className="ctx-label">{props.label}</span>
    </button>
  );
}
