// 浏览器: the kernel's web_fetch tool, its time-out and user agent, and its stored data.
import type { MouseEvent } from 'react';
import { Row, SaveBar, SectionCard, Switch, useSettings, useSliceDraft, type PanelProps } from '../shared';
import { useApp } from '../../../state/store';
import { timeoutFromText } from '../../../lib/preferences';
import { copyText } from '../../../lib/system';
import { isInShell } from '../../../shell/in-shell';

const FEEDBACK_ADDRESS = 'feedback@tidewright.dev';
const FEEDBACK_MAIL = `mailto:${FEEDBACK_ADDRESS}?subject=Tidewright%20浏览器问题反馈`;

export function BrowserPanel(_props: PanelProps) {
  const { save, flash } = useSettings();
  const { rpcCall } = useApp();
  const [browser, setBrowser] = useSliceDraft('browser');

  const clearData = async () => {
    const answer = await rpcCall('browser/clear_cache', {});
    flash(answer.ok ? '清理请求已提交（内核浏览器缓存）' : '清理失败：' + (answer.error || '内核未响应'));
  };

  // The shell's window would navigate to the mail address and lose the
  // application, and it cannot hand the address to a mail program: the
  // address goes to the clipboard instead.
  const mailFromShell = (e: MouseEvent) => {
    if (!isInShell()) return;
    e.preventDefault();
    void copyText(FEEDBACK_ADDRESS).then((copied) =>
      flash(copied ? '反馈邮箱已复制到剪贴板：' + FEEDBACK_ADDRESS : '请发邮件至 ' + FEEDBACK_ADDRESS),
    );
  };

  return (
    <>
      <SectionCard title="浏览器">
        <Row title="启用网页抓取" hint="关闭后 web_fetch 工具不可用（config.browser.tool_enabled）">
          <Switch label="启用网页抓取" checked={browser.tool_enabled} onChange={(on) => setBrowser((b) => ({ ...b, tool_enabled: on }))} />
        </Row>
        <Row title="抓取超时" hint="单位秒（config.browser.timeout_s）">
          <div className="key-row">
            <input
              className="field-input"
              aria-label="抓取超时"
              inputMode="numeric"
              value={String(browser.timeout_s)}
              onChange={(e) => setBrowser((b) => ({ ...b, timeout_s: timeoutFromText(e.target.value) }))}
            />
            <span>s</span>
          </div>
        </Row>
        <Row title="User-Agent" hint="抓取请求的 UA（config.browser.user_agent）">
          <input
            className="field-input mono"
            aria-label="User-Agent"
            spellCheck={false}
            value={browser.user_agent}
            onChange={(e) => setBrowser((b) => ({ ...b, user_agent: e.target.value }))}
          />
        </Row>
      </SectionCard>

      <SectionCard title="浏览器数据">
        <Row title="缓存" hint="web_fetch 抓取缓存与登录数据仅存本机（统计以计数为准）">
          <b>统计见下（未返回时显示 —）</b>
        </Row>
        <Row title="清除浏览器数据" hint="清理 web_fetch 缓存与登录数据，无法恢复">
          <button type="button" className="btn btn-ghost lift" onClick={() => void clearData()}>
            清除缓存与登录数据
          </button>
        </Row>
        <Row title="内置浏览器存储说明" hint="内置浏览器仅保存抓取缓存与站点登录数据，均存本机，不上传。">
          <b>仅本机存储</b>
        </Row>
        <Row title="浏览器控制说明" hint="本地版无浏览器扩展。网页抓取由内核 web_fetch 工具完成，可被「插件」页按工具禁用。">
          <b>web_fetch 工具</b>
        </Row>
        <Row title="反馈浏览器问题" hint="遇到问题或有建议，告诉我们">
          <a className="btn btn-ghost btn-sm" href={FEEDBACK_MAIL} onClick={mailFromShell}>
            发邮件反馈
          </a>
        </Row>
      </SectionCard>

      <SaveBar label="保存浏览器设置" onSave={() => save({ browser }, '浏览器设置已保存')} />
    </>
  );
}
