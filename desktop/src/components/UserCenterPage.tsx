// The user centre: account and connection facts, and pairing another device.
import { useApp } from '../state/store';
import { connectionWord } from '../lib/pairing';
import { PairContent } from './PairContent';
import '../styles/pages/settings.css';

/** Configured providers out of all, or "—" while the kernel has not said (no health answer, or one without a list). */
export function providerSummary(health: { providers?: { configured?: boolean }[] } | null): string {
  const list = health?.providers;
  if (!list) return '—';
  return `${list.filter((p) => p.configured === true).length}/${list.length} 已配置`;
}

export function UserCenterPage() {
  const { health, connection, baseUrl, setView } = useApp();
  const rows: [string, string][] = [
    ['工作账号', '本地工作区'],
    ['连接状态', connectionWord(connection)],
    ['网关地址', baseUrl],
    ['Provider', providerSummary(health)],
  ];
  return (
    <div className="page settings-page">
      <div className="page-head">
        <h2>用户中心</h2>
        <button type="button" className="btn btn-ghost btn-sm" onClick={() => setView('home')}>
          返回首页
        </button>
      </div>
      <section className="card settings-section">
        <h3>账号</h3>
        <div className="about-grid">
          {rows.map(([label, value]) => (
            <div key={label} className="about-row">
              <span>{label}</span>
              <b className="mono">{value}</b>
            </div>
          ))}
        </div>
      </section>
      <section className="card settings-section">
        <h3>配对设备</h3>
        <p className="settings-hint">用手机扫描二维码或输入链接，接入本机内核。配对码 10 分钟内有效，且仅能使用一次。</p>
        <PairContent />
      </section>
    </div>
  );
}
