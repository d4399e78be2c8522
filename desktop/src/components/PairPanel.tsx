// The pairing panel: PairContent in a modal card over the window.
import { useRef } from 'react';
import { useApp } from '../state/store';
import { useOverlayFocus } from '../lib/overlay-focus';
import { logoMarkUrl } from '../shell/brand';
import { PairContent } from './PairContent';

export { PairContent };

export function PairPanel() {
  const { setPairOpen } = useApp();
  const close = () => setPairOpen(false);
  const overlayRef = useRef<HTMLDivElement>(null);
  useOverlayFocus(overlayRef);
  return (
    <div
      ref={overlayRef}
      className="modal-overlay"
      role="dialog"
      aria-modal="true"
      aria-label="配对 / 二维码"
      tabIndex={-1}
      onClick={close}
    >
      <div className="modal-card pair-card" onClick={(e) => e.stopPropagation()}>
        <div className="pair-logo">
          <img src={logoMarkUrl} width={22} height={22} alt="" draggable={false} />
          <span>Tidewright</span>
        </div>
        <h3>配对 / 二维码</h3>
        <PairContent />
        <div className="modal-actions">
          <button type="button" className="btn btn-ghost" onClick={close}>
            关闭
          </button>
        </div>
      </div>
    </div>
  );
}
