// The pairing panel: PairContent in a modal card over the window.
import { useApp } from '../state/store';
import { ModalOverlay } from './ModalOverlay';
import { logoMarkUrl } from '../shell/brand';
import { PairContent } from './PairContent';

export { PairContent };

export function PairPanel() {
  const { setPairOpen } = useApp();
  const close = () => setPairOpen(false);
  return (
    <ModalOverlay label="配对 / 二维码" onClick={close}>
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
    </ModalOverlay>
  );
}
