// The bar under the page: connection, the last turn's figures, pending
// approvals (the only way into the approval centre) and the kernel version.
import { useApp, type AppState } from '../state/store';
import { useModelGate } from '../lib/model-gate';
import { DemoBadge } from './DemoBadge';
import { GearIcon } from './SidebarIcons';

type TurnStats = AppState['stats'];

const CONN_TEXT: Record<string, string> = {
  open: '已连接',
  reconnecting: '重连中…',
  connecting: '连接中…',
  idle: '未连接',
  closed: '未连接',
};

export function connectionText(state: string): string {
  return Object.prototype.hasOwnProperty.call(CONN_TEXT, state) ? CONN_TEXT[state] : '未连接';
}

const isNum = (v: unknown): v is number => typeof v === 'number' && !Number.isNaN(v);

/** The three figures of the last finished turn; "—" where one is missing. */
export function turnFigures(stats: TurnStats): { tokens: string; cost: string; turn: string } {
  const u = stats.usage;
  return {
    tokens: u ? `tokens ${u.input_tokens ?? 0} in / ${u.output_tokens ?? 0} out` : 'tokens —',
    cost: isNum(stats.costUsd) ? `cost $${stats.costUsd.toFixed(4)}` : 'cost —',
    turn: isNum(stats.durationMs) ? `turn ${(stats.durationMs / 1000).toFixed(2)}s` : 'turn —',
  };
}

export function StatusBar() {
  const { connection, stats, approvals, health, baseUrl, config, setApprovalCenterOpen, setView } = useApp();
  const { gateActive } = useModelGate(config);
  const fig = turnFigures(stats);
  const pending = approvals.length;

  return (
    <footer className="statusbar">
      <span className={'conn-chip conn-' + connection}>
        <span className="conn-dot" />
        {connectionText(connection)}
      </span>
      <DemoBadge />
      {gateActive ? (
        <span className="status-item status-dim">未配置模型 · 请在设置 → 用量与模型中配置</span>
      ) : (
        <>
          <span className="status-dot-sep">·</span>
          <span className="status-item" title="最近一轮 token 用量">
            {fig.tokens}
          </span>
          <span className="status-dot-sep">·</span>
          <span className="status-item" title="最近一轮成本">
            {fig.cost}
          </span>
          <span className="status-dot-sep">·</span>
          <span className="status-item" title="最近一轮耗时">
            {fig.turn}
          </span>
        </>
      )}
      <span className="status-spacer" />
      {pending > 0 ? (
        <button
          type="button"
          className="approval-chip lift"
          title="打开审批中心"
          onClick={() => setApprovalCenterOpen(true)}
        >
          <span className="approval-chip-dot" />
          待审批 {pending}
        </button>
      ) : null}
      <span className="status-dot-sep">·</span>
      <span className="status-item status-dim">kernel {health?.kernel_version || baseUrl}</span>
      <button
        type="button"
        className="icon-btn status-gear lift"
        title="设置"
        aria-label="打开设置"
        onClick={() => setView('settings')}
      >
        <GearIcon />
      </button>
    </footer>
  );
}
