// The connection QR code and link for another device, and pairing by hand
// with the six-digit code that the kernel shows.
import { useEffect, useMemo, useState } from 'react';
import QRCode from 'qrcode';
import { pairAndConnect, tidewrightLink } from '@tidewright/shared/http-rpc';
import { BASE_URL, loadToken } from '../rpc/client';
import { useApp } from '../state/store';
import { isImeComposing } from '../lib/ime';
import { connectionFacts, connectionWord, doPair, hintLink, sanitizeCode, shortLink, QR_OPTIONS } from '../lib/pairing';

export function PairContent() {
  const { connection, applyToken } = useApp();
  // Fixed for this panel's life: a token stored later shows in the next one.
  const link = useMemo(() => {
    const f = connectionFacts(BASE_URL, loadToken());
    return tidewrightLink(f.host, f.port, f.token);
  }, []);
  const [code, setCode] = useState('');
  const [status, setStatus] = useState('');
  const [qr, setQr] = useState('');

  useEffect(() => {
    let live = true;
    QRCode.toDataURL(link, { ...QR_OPTIONS, color: { ...QR_OPTIONS.color } }).then(
      (url) => live && setQr(url),
      () => live && setQr(''),
    );
    return () => {
      live = false;
    };
  }, [link]);

  const pair = () => void doPair(code, { baseUrl: BASE_URL, pairAndConnect, applyToken }, setStatus);

  return (
    <div className="pair-body">
      <div className="pair-qr">
        {qr ? (
          <img src={qr} width={220} height={220} alt="tidewright pairing QR" />
        ) : (
          <div className="qr-placeholder">二维码生成中…</div>
        )}
        <div className="pair-link mono">{shortLink(link)}</div>
      </div>
      <div className="pair-form">
        <p className="pair-hint">
          手机端扫码或输入 <code>{hintLink(link)}</code> 即可接入本机内核网关。
        </p>
        <label className="field">
          <span className="field-label">6 位配对码（由内核显示，10 分钟有效）</span>
          <input
            className="field-input pair-code mono"
            inputMode="numeric"
            placeholder="000000"
            value={code}
            onChange={(e) => setCode(sanitizeCode(e.target.value))}
            onKeyDown={(e) => {
              if (e.key !== 'Enter' || isImeComposing(e)) return;
              e.preventDefault();
              pair();
            }}
          />
        </label>
        <button type="button" className="btn btn-primary btn-block" onClick={pair}>
          连接
        </button>
        <div className={'pair-status conn-' + connection}>连接状态：{connectionWord(connection)}</div>
        {status ? <div className="pair-status">{status}</div> : null}
      </div>
    </div>
  );
}
