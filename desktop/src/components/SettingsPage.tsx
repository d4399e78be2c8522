// The settings area: a top bar with the search and the flash, the searchable
// navigation of tabs, and the selected tab's panel.
import { useEffect, useRef, useState, type ComponentType } from 'react';
import { useApp } from '../state/store';
import { NAV_GROUPS, filterNav, noMatchText, tabOf, type SettingsTab } from '../lib/settings-nav';
import { NOT_LOADED_TEXT, SettingsProvider, useFlash, type PanelProps } from './settings/shared';
import { AppearancePanel, BrowserPanel, GeneralPanel, PersonalizePanel, ShortcutsPanel, VoicePanel } from './settings/Panels1';
import { AgentsPanel, HooksPanel, McpPanel, PluginsPanel, SkillsPanel } from './settings/Panels2';
import {
  AccountPanel,
  ArchivePanel,
  CodeReviewPanel,
  ConnectionPanel,
  StoragePanel,
  UsagePanel,
  WorktreePanel,
} from './settings/Panels3';
import '../styles/pages/settings.css';
import { ViewBoundary } from './ViewBoundary';

export { NAV_GROUPS, type SettingsTab } from '../lib/settings-nav';

export const PANELS: Readonly<Record<SettingsTab, ComponentType<PanelProps>>> = {
  general: GeneralPanel,
  appearance: AppearancePanel,
  voice: VoicePanel,
  shortcuts: ShortcutsPanel,
  personalize: PersonalizePanel,
  browser: BrowserPanel,
  plugins: PluginsPanel,
  skills: SkillsPanel,
  mcp: McpPanel,
  agents: AgentsPanel,
  hooks: HooksPanel,
  usage: UsagePanel,
  storage: StoragePanel,
  connection: ConnectionPanel,
  account: AccountPanel,
  'code-review': CodeReviewPanel,
  worktree: WorktreePanel,
  archived: ArchivePanel,
};

export function SettingsPage() {
  const { setView, settingsJump, setSettingsJump, config } = useApp();
  // A jump pending at mount opens its tab from the first paint; the effect below clears it.
  const [tab, setTab] = useState<string>(() => settingsJump || 'general');
  const [query, setQuery] = useState('');
  const { text: flashText, seq: flashSeq, flash } = useFlash();
  const navRef = useRef<HTMLElement>(null);

  useEffect(() => {
    if (!settingsJump) return;
    setTab(settingsJump);
    setSettingsJump(null);
  }, [settingsJump, setSettingsJump]);

  useEffect(() => {
    navRef.current?.querySelector('.settings-nav-row.active')?.scrollIntoView?.({ block: 'nearest' });
  }, [tab, query]);

  const groups = filterNav(NAV_GROUPS, query);
  // An id that names no tab (the program sends none) shows no title and no panel.
  const current = tabOf(tab);
  const Panel = current ? PANELS[current.id] : null;

  return (
    <div className="page settings-page">
      <div className="settings-topbar">
        <button type="button" className="btn btn-ghost btn-sm lift" onClick={() => setView('home')}>
          ← 返回应用
        </button>
        <input
          className="settings-search"
          type="text"
          placeholder="搜索设置…"
          aria-label="搜索设置"
          value={query}
          onChange={(e) => setQuery(e.target.value)}
        />
        {flashText ? (
          <span key={flashSeq} className="saved-flash" role="status">
            {flashText}
          </span>
        ) : null}
      </div>
      <div className="settings-layout">
        <nav className="settings-nav" aria-label="设置分区" ref={navRef}>
          {groups.length === 0 ? (
            <p className="settings-hint">{noMatchText(query)}</p>
          ) : (
            groups.map((group) => (
              <div key={group.title} className="settings-nav-group">
                <div className="settings-nav-group-title">{group.title}</div>
                {group.tabs.map((t) => (
                  <button
                    key={t.id}
                    type="button"
                    className={'settings-nav-row' + (t.id === tab ? ' active' : '')}
                    aria-current={t.id === tab ? 'page' : undefined}
                    onClick={() => setTab(t.id)}
                  >
                    {t.label}
                  </button>
                ))}
              </div>
            ))
          )}
        </nav>
        <div className="settings-panel">
          <div className="settings-column">
            <h2 className="settings-page-title">{current?.label ?? ''}</h2>
            <SettingsProvider flash={flash}>
              {Panel && config === null ? <p className="settings-hint">{NOT_LOADED_TEXT}</p> : null}
              {Panel ? (
                <ViewBoundary key={tab} onHome={() => setView('home')}>
                  <Panel flash={flash} />
                </ViewBoundary>
              ) : null}
            </SettingsProvider>
          </div>
        </div>
      </div>
    </div>
  );
}
