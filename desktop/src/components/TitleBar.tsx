import { useEffect, useState, type ReactNode } from 'react';
import { useApp } from '../state/store';
import { loadWindow } from '../shell';
import { isInShell } from '../shell/in-shell';
import { DRAG, TitleBarBrand, WindowButtons, swallow } from './window-controls';

export interface TitleBarProps {
  sidebarCollapsed: boolean;
  onToggleSidebar: () => void;
  railCollapsed: boolean;
  onToggleRail: () => void;
}

/** The title bar's outline icons: 18 px on a 24-unit grid. */
function Icon({ children }: { children: ReactNode }) {
  return (
    <svg width="18" height="18" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="1.6" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      {children}
    </svg>
  );
}

function SidebarIcon({ collapsed }: { collapsed: boolean }) {
  return (
    <Icon>
      <rect x="3.5" y="4.5" width="17" height="15" rx="2.5" />
      <path d="M9 4.5v15" />
      {collapsed ? <path d="M13.5 10l2 2-2 2" /> : null}
    </Icon>
  );
}

function SearchIcon() {
  return (
    <Icon>
      <circle cx="11" cy="11" r="6" />
      <path d="M20 20l-4.6-4.6" />
    </Icon>
  );
}

function RailIcon() {
  return (
    <Icon>
      <path d="M6 3.5h8.5l3.5 3.5v13.5H6z" />
      <path d="M14.5 3.5V7H18" />
      <path d="M9 12h6M9 15.5h6" />
    </Icon>
  );
}

function SunIcon() {
  return (
    <Icon>
      <circle cx="12" cy="12" r="4" />
      <path d="M12 2.5v2M12 19.5v2M4.6 4.6l1.4 1.4M18 18l1.4 1.4M2.5 12h2M19.5 12h2M4.6 19.4L6 18M18 6l1.4-1.4" />
    </Icon>
  );
}

function MoonIcon() {
  return (
    <Icon>
      <path d="M19.5 14.2A7.8 7.8 0 0 1 9.8 4.5a7.8 7.8 0 1 0 9.7 9.7z" />
    </Icon>
  );
}

export function TitleBar({ sidebarCollapsed, onToggleSidebar, railCollapsed, onToggleRail }: TitleBarProps) {
  const { theme, toggleTheme, setPaletteOpen } = useApp();
  const [maximized, setMaximized] = useState(false);
  const inShell = isInShell();

  useEffect(() => {
    if (!inShell) return;
    let alive = true;
    let unlisten: (() => unknown) | null = null;
    const ask = async (win: Awaited<ReturnType<typeof loadWindow>>) => {
      try {
        const m = await win.isMaximized();
        if (alive) setMaximized(Boolean(m));
      } catch {
        // The icon keeps its last state.
      }
    };
    void (async () => {
      try {
        const win = await loadWindow();
        await ask(win);
        const un = await win.onResized(() => void ask(win));
        if (alive) unlisten = un;
        else swallow(un());
      } catch {
        // No window interface: the icon stays as it is.
      }
    })();
    return () => {
      alive = false;
      if (unlisten) {
        try {
          swallow(unlisten());
        } catch {
          // Already gone.
        }
      }
    };
  }, [inShell]);

  const sidebarLabel = sidebarCollapsed ? '展开侧栏' : '折叠侧栏';
  const railLabel = railCollapsed ? '展开活动栏' : '收起活动栏';

  return (
    <header className="titlebar" {...DRAG}>
      <div className="titlebar-left" {...DRAG}>
        <TitleBarBrand />
        <button type="button" className="icon-btn" title={sidebarLabel} aria-label={sidebarLabel} onClick={onToggleSidebar}>
          <SidebarIcon collapsed={sidebarCollapsed} />
        </button>
        <button
          type="button"
          className="icon-btn"
          title="搜索 / 命令面板 (Ctrl+K)"
          aria-label="搜索 / 命令面板"
          onClick={() => setPaletteOpen(true)}
        >
          <SearchIcon />
        </button>
      </div>
      <div className="titlebar-spacer" {...DRAG} />
      <div className="titlebar-right">
        <button
          type="button"
          className={railCollapsed ? 'icon-btn' : 'icon-btn active'}
          aria-pressed={!railCollapsed}
          title={railLabel}
          aria-label={railLabel}
          onClick={onToggleRail}
        >
          <RailIcon />
        </button>
        <button type="button" className="icon-btn" title="切换深色/浅色" aria-label="切换深色/浅色" onClick={toggleTheme}>
          {theme === 'dark' ? <SunIcon /> : <MoonIcon />}
        </button>
        {inShell ? (
          <WindowButtons maximized={maximized} />
        ) : null}
      </div>
    </header>
  );
}
