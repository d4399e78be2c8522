import { useEffect, useRef, useState, type ReactElement } from 'react';
import { useApp } from '../state/store';
import { useThemeEffect } from '../lib/theme-effect';
import { installGlobalKeys } from '../lib/global-keys';
import { TitleBar } from './TitleBar';
import { CommandPalette } from './CommandPalette';
import { AgentsPage } from './AgentsPage';
import { SchedulePage } from './SchedulePage';
import { Sidebar } from './Sidebar';
import { StatusBar } from './StatusBar';
import { RightRail } from './RightRail';
import { ApprovalCenter } from './ApprovalCenter';
import { PairPanel } from './PairPanel';
import { UserCenterPage } from './UserCenterPage';
import { HomePage } from './HomePage';
import { ChatView } from './ChatView';
import { ConsolePage } from './ConsolePage';
import { SettingsPage } from './SettingsPage';
import { GroupsPage } from './GroupsPage';
import { SkillsPage } from './SkillsPage';
import { ViewBoundary } from './ViewBoundary';

/** The page for a view; unknown views fall through to the settings area. */
export function pageFor(view: string): ReactElement {
  switch (view) {
    case 'home':
      return <HomePage />;
    case 'console':
    case 'runs':
      return <ConsolePage />;
    case 'chat':
      return <ChatView />;
    case 'groups':
      return <GroupsPage />;
    case 'skills':
      return <SkillsPage />;
    case 'schedule':
      return <SchedulePage />;
    case 'agents':
      return <AgentsPage />;
    case 'user':
      return <UserCenterPage />;
    default:
      // settings, memory, remote and any view without a page of its own
      return <SettingsPage />;
  }
}

export function Shell() {
  const {
    view,
    activeSessionId,
    theme,
    appearance,
    config,
    paletteOpen,
    setPaletteOpen,
    pairOpen,
    approvalCenterOpen,
    setApprovalCenterOpen,
    setPairOpen,
    setView,
    newSession,
  } = useApp();
  const [sidebarCollapsed, setSidebarCollapsed] = useState(true);
  const [railCollapsed, setRailCollapsed] = useState(true);
  // The stage is keyed by a counter that moves on every view change, so the page starts afresh and its entrance replays.
  const [stage, setStage] = useState({ view, key: 0 });
  if (stage.view !== view) setStage({ view, key: stage.key + 1 });

  useThemeEffect(theme, appearance, config);

  const actions = useRef({ setPaletteOpen, setApprovalCenterOpen, newSession });
  actions.current = { setPaletteOpen, setApprovalCenterOpen, newSession };
  useEffect(
    () =>
      installGlobalKeys(window, {
        openPalette: () => actions.current.setPaletteOpen(true),
        newSession: () => actions.current.newSession(),
        closeOverlays: () => {
          actions.current.setPaletteOpen(false);
          actions.current.setApprovalCenterOpen(false);
        },
      }),
    [],
  );

  const home = () => setView('home');
  const closingTo = (close: (open: boolean) => void) => () => {
    close(false);
    home();
  };

  const shellClass = ['app-shell', sidebarCollapsed && 'sidebar-collapsed', railCollapsed && 'rail-collapsed']
    .filter(Boolean)
    .join(' ');

  return (
    <div className="app-frame">
      <div className="ambient" aria-hidden="true">
        <div className="ambient-glow ambient-glow-teal" />
        <div className="ambient-glow ambient-glow-gold" />
      </div>
      <TitleBar
        sidebarCollapsed={sidebarCollapsed}
        onToggleSidebar={() => setSidebarCollapsed((c) => !c)}
        railCollapsed={railCollapsed}
        onToggleRail={() => setRailCollapsed((c) => !c)}
      />
      <div className={shellClass}>
        <ViewBoundary onHome={home} compact>
          <Sidebar />
        </ViewBoundary>
        <div className="main-col">
          <main className="main-content">
            <div className="page-stage" key={stage.key}>
              <ViewBoundary onHome={home} resetKey={activeSessionId}>
                {pageFor(view)}
              </ViewBoundary>
            </div>
          </main>
          <StatusBar />
        </div>
        <ViewBoundary onHome={home} compact resetKey={activeSessionId}>
          <RightRail />
        </ViewBoundary>
      </div>
      {approvalCenterOpen ? (
        <ViewBoundary onHome={closingTo(setApprovalCenterOpen)} overlay>
          <ApprovalCenter />
        </ViewBoundary>
      ) : null}
      {paletteOpen ? (
        <ViewBoundary onHome={closingTo(setPaletteOpen)} overlay>
          <CommandPalette />
        </ViewBoundary>
      ) : null}
      {pairOpen ? (
        <ViewBoundary onHome={closingTo(setPairOpen)} overlay>
          <PairPanel />
        </ViewBoundary>
      ) : null}
    </div>
  );
}
