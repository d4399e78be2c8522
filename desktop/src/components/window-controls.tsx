// What the title bars share with the shell's window: the drag-region marker,
// the window operations and the window buttons' icons. The frame's own title
// bar and the stand-in drawn when the frame itself fails both use them.
import { loadWindow } from '../shell';
import { logoMarkUrl } from '../shell/brand';

// The shell's drag handler moves the window on presses whose target itself carries this attribute.
export const DRAG = { 'data-tw-drag-region': '' } as const;

export function swallow(p: unknown): void {
  if (p && typeof (p as Promise<unknown>).catch === 'function') (p as Promise<unknown>).catch(() => {});
}

export type WindowOp = 'minimize' | 'toggleMaximize' | 'close';

export async function windowOp(op: WindowOp): Promise<void> {
  try {
    const win = await loadWindow();
    await win[op]();
  } catch {
    // The window keeps its state; nothing to report.
  }
}

/** The logo and name at the title bar's start; pressing them moves the window. */
export function TitleBarBrand() {
  return (
    <>
      <span className="titlebar-logo" {...DRAG}>
        <img src={logoMarkUrl} width={22} height={22} alt="" draggable={false} />
      </span>
      <span className="titlebar-name" {...DRAG}>
        Tidewright
      </span>
    </>
  );
}

/** Minimise, maximise or restore, and close: the shell's window buttons. */
export function WindowButtons({ maximized }: { maximized: boolean }) {
  const sizeLabel = maximized ? '还原' : '最大化';
  return (
    <div className="titlebar-win">
      <button type="button" className="win-btn" title="最小化" aria-label="最小化" onClick={() => void windowOp('minimize')}>
        <WinIcon kind="min" />
      </button>
      <button type="button" className="win-btn" title={sizeLabel} aria-label={sizeLabel} onClick={() => void windowOp('toggleMaximize')}>
        <WinIcon kind={maximized ? 'restore' : 'max'} />
      </button>
      <button type="button" className="win-btn win-btn-close" title="关闭" aria-label="关闭" onClick={() => void windowOp('close')}>
        <WinIcon kind="close" />
      </button>
    </div>
  );
}

export function WinIcon({ kind }: { kind: 'min' | 'max' | 'restore' | 'close' }) {
  return (
    <svg width="16" height="16" viewBox="0 0 16 16" fill="none" stroke="currentColor" strokeWidth="1.2" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      {kind === 'min' ? <path d="M3.5 8h9" /> : null}
      {kind === 'max' ? <rect x="3.5" y="3.5" width="9" height="9" rx="1.2" /> : null}
      {kind === 'restore' ? (
        <>
          <rect x="3.5" y="5.5" width="7" height="7" rx="1.2" />
          <path d="M5.5 5.5V4.7c0-.7.5-1.2 1.2-1.2h4.6c.7 0 1.2.5 1.2 1.2v4.6c0 .7-.5 1.2-1.2 1.2h-.8" />
        </>
      ) : null}
      {kind === 'close' ? <path d="M4 4l8 8M12 4l-8 8" /> : null}
    </svg>
  );
}
