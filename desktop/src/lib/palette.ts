export interface PaletteEntry {
  id: string;
  group: string;
  label: string;
  hint?: string;
  run: () => void;
}

/** What the palette's entries do; the store's actions and data. */
export interface PaletteContext {
  sessions: ReadonlyArray<{ session_id: string; title?: string | null; message_count?: number | null }>;
  setView: (view: 'home' | 'console' | 'groups' | 'skills' | 'schedule' | 'settings' | 'memory') => void;
  newSession: () => void;
  setPairOpen: (open: boolean) => void;
  toggleTheme: () => void;
  selectSession: (id: string) => void;
  loadMemory: (type?: undefined, query?: string) => unknown;
}

/** Every entry for a query, in display order, already filtered. */
export function paletteEntries(query: string, ctx: PaletteContext): PaletteEntry[] {
  const actions: PaletteEntry[] = [
    { id: 'a-home', group: '动作', label: '首页', hint: 'Home', run: () => ctx.setView('home') },
    { id: 'a-console', group: '动作', label: '控制中心', run: () => ctx.setView('console') },
    { id: 'a-new', group: '动作', label: '新建任务', hint: 'Ctrl+N', run: () => ctx.newSession() },
    { id: 'a-groups', group: '动作', label: '圆桌小组', run: () => ctx.setView('groups') },
    { id: 'a-skills', group: '动作', label: '插件技能', run: () => ctx.setView('skills') },
    { id: 'a-schedule', group: '动作', label: '定时面板', run: () => ctx.setView('schedule') },
    { id: 'a-settings', group: '动作', label: '设置', run: () => ctx.setView('settings') },
    { id: 'a-pair', group: '动作', label: '配对设备…', run: () => ctx.setPairOpen(true) },
    { id: 'a-theme', group: '动作', label: '切换深浅外观', run: () => ctx.toggleTheme() },
  ];
  const sessions: PaletteEntry[] = ctx.sessions.map((s) => ({
    id: `s-${s.session_id}`,
    group: '会话',
    label: s.title ? s.title : '未命名会话',
    hint: `${s.message_count ?? 0} 条`,
    run: () => ctx.selectSession(s.session_id),
  }));
  const q = query.trim();
  if (!q) return [...actions, ...sessions];
  const needle = q.toLowerCase();
  const matches = [...actions, ...sessions].filter((e) => e.label.toLowerCase().includes(needle));
  matches.push({
    id: 'm-search',
    group: '记忆',
    label: `搜索记忆：“${q}”`,
    run: () => {
      ctx.setView('memory');
      void ctx.loadMemory(undefined, q);
    },
  });
  return matches;
}

/** Keeps a selection inside a list that may have shrunk (0 for an empty list). */
export function clampSelection(index: number, length: number): number {
  if (length <= 0) return 0;
  return Math.min(Math.max(index, 0), length - 1);
}
