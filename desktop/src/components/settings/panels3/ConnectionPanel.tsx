// 连接: the gateway and pairing, the SSH hosts, the notification webhook and its test.
import { useState } from 'react';
import { useApp } from '../../../state/store';
import { BASE_URL } from '../../../rpc/client';
import { wholeOr } from '../../../lib/number-text';
import { sendWebhookTest, WEBHOOK_PLACEHOLDER } from '../../../lib/webhook';
import type { SshHost } from '../../../lib/settings-schema';
import { Row, SaveBar, SectionCard, useDraft, useSettings, useSliceDraft, type PanelProps } from '../shared';
import { AboutRow, NumberTextField } from './fields';

/** The gateway address shown: a host page's own, else the built-in one. */
function gatewayAddress(): string {
  const given = (globalThis as { __TIDEWRIGHT_BASE__?: unknown }).__TIDEWRIGHT_BASE__;
  return typeof given === 'string' && given !== '' ? given : BASE_URL;
}

const CONNECTION_WORDS: Readonly<Record<string, string>> = {
  open: '已连接',
  reconnecting: '重连中',
  connecting: '连接中',
};

export function newSshHost(now: number = Date.now()): SshHost {
  return { id: 'ssh-' + now.toString(36), name: '新主机', host: '', user: '', port: 22, key_path: '~/.ssh/id_ed25519' };
}

type HostTextKey = 'name' | 'host' | 'user' | 'key_path';

/** The text fields of an SSH host row, in display order (the port stands before the key path). */
const HOST_TEXT_FIELDS: readonly { field: HostTextKey; placeholder: string; label: string; mono: boolean }[] = [
  { field: 'name', placeholder: '名称', label: 'SSH 名称', mono: false },
  { field: 'host', placeholder: 'host', label: 'SSH 主机', mono: true },
  { field: 'user', placeholder: 'user', label: 'SSH 用户', mono: true },
  { field: 'key_path', placeholder: '密钥路径', label: 'SSH 密钥路径', mono: true },
];

function HostTextField({
  spec,
  host,
  onEdit,
}: {
  spec: (typeof HOST_TEXT_FIELDS)[number];
  host: SshHost;
  onEdit: (id: string, patch: Partial<SshHost>) => void;
}) {
  return (
    <input
      className={spec.mono ? 'field-input mono' : 'field-input'}
      placeholder={spec.placeholder}
      aria-label={spec.label}
      value={host[spec.field]}
      onChange={(e) => onEdit(host.id, { [spec.field]: e.target.value })}
    />
  );
}

export function ConnectionPanel(_props: PanelProps) {
  const { save, flash } = useSettings();
  const { connection, setPairOpen } = useApp();
  const [hosts, setHosts] = useSliceDraft('ssh_hosts');
  const [webhook, setWebhook] = useDraft((config) => {
    const url = config?.webhook_url;
    return typeof url === 'string' ? url : '';
  });
  const [testing, setTesting] = useState(false);

  const editHost = (id: string, patch: Partial<SshHost>) =>
    setHosts((list) => list.map((h) => (h.id === id ? { ...h, ...patch } : h)));

  const testWebhook = async () => {
    setTesting(true);
    const outcome = await sendWebhookTest(webhook);
    setTesting(false);
    flash(outcome);
  };

  return (
    <>
      <SectionCard title="连接">
        <div className="about-grid">
          <AboutRow label="网关地址" value={gatewayAddress()} />
          <AboutRow label="连接状态" value={CONNECTION_WORDS[connection] ?? '未连接'} mono={false} />
        </div>
        <Row title="手机连接" hint="配对码 / 二维码接入手机端（真实配对）">
          <button type="button" className="btn btn-primary btn-sm lift" onClick={() => setPairOpen(true)}>
            打开配对 / 二维码
          </button>
        </Row>
      </SectionCard>

      <SectionCard title="SSH 连接管理">
        <p className="settings-hint">为远程工作树准备的 SSH 主机（config.ssh_hosts）。</p>
        {hosts.map((host) => (
          <div key={host.id} className="hook-row">
            {HOST_TEXT_FIELDS.slice(0, 3).map((f) => (
              <HostTextField key={f.field} spec={f} host={host} onEdit={editHost} />
            ))}
            <NumberTextField
              className="field-input mono ssh-port"
              placeholder="port"
              label="SSH 端口"
              value={host.port}
              parse={(text) => wholeOr(text, 22)}
              onChange={(port) => editHost(host.id, { port })}
            />
            <HostTextField spec={HOST_TEXT_FIELDS[3]} host={host} onEdit={editHost} />
            <button
              type="button"
              className="btn btn-ghost btn-sm"
              onClick={() => setHosts((list) => list.filter((h) => h.id !== host.id))}
            >
              删除
            </button>
          </div>
        ))}
        <div className="settings-actions">
          <button type="button" className="btn btn-ghost btn-sm lift" onClick={() => setHosts((list) => [...list, newSshHost()])}>
            添加 SSH 连接
          </button>
          <SaveBar label="保存 SSH 连接" onSave={() => save({ ssh_hosts: hosts }, 'SSH 连接已保存')} />
        </div>
      </SectionCard>

      <SectionCard title="通知 Webhook">
        <Row title="Webhook URL" hint="任务完成 / 出错时向该 URL 发送 POST（config.webhook_url，内核落地事件触发）">
          <input
            className="field-input mono"
            aria-label="Webhook URL"
            placeholder={WEBHOOK_PLACEHOLDER}
            value={webhook}
            onChange={(e) => setWebhook(e.target.value)}
          />
        </Row>
        <Row title="测试" hint="向 URL 发送一条测试事件">
          <button type="button" className="btn btn-ghost btn-sm lift" disabled={testing} onClick={() => void testWebhook()}>
            发送测试事件
          </button>
        </Row>
        <SaveBar label="保存 Webhook" onSave={() => save({ webhook_url: webhook.trim() }, 'Webhook 已保存')} />
      </SectionCard>

      <SectionCard title="测试分支更新">
        <p className="settings-hint">提前灰度通道的更新先在测试分支验证后发布；开启「加入提前灰度」后自动跟踪（见 通用）。</p>
      </SectionCard>
    </>
  );
}
