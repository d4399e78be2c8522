// The last line: a fault that escapes every page boundary (the frame's own
// effects, the store's provider) would leave React nothing to show, and the
// window would go blank with no way to close or restart it. Instead a minimal
// window takes the frame's place: a title bar that still moves, minimises and
// closes the window, and a reload that starts the front end afresh.
import { Component, type ErrorInfo, type ReactNode } from 'react';
import { isInShell } from '../shell/in-shell';
import { DRAG, TitleBarBrand, WindowButtons } from './window-controls';

interface FrameBoundaryProps {
  /** Starts the front end afresh; the page's own reload unless given. */
  onReload?: () => void;
  children: ReactNode;
}

export class FrameBoundary extends Component<FrameBoundaryProps, { failed: boolean }> {
  override state = { failed: false };

  static getDerivedStateFromError(): { failed: boolean } {
    return { failed: true };
  }

  override componentDidCatch(error: Error, info: ErrorInfo): void {
    console.error('[tidewright] the window could not be drawn:', error, info.componentStack);
  }

  private reload = () => {
    if (this.props.onReload) this.props.onReload();
    else window.location.reload();
  };

  override render() {
    if (!this.state.failed) return this.props.children;
    return (
      <div className="app-frame frame-fault">
        <header className="titlebar" {...DRAG}>
          <div className="titlebar-left" {...DRAG}>
            <TitleBarBrand />
          </div>
          <div className="titlebar-spacer" {...DRAG} />
          <div className="titlebar-right">
            {isInShell() ? (
              <WindowButtons maximized={false} />
            ) : null}
          </div>
        </header>
        <main className="frame-fault-body">
          <div className="view-fault card" role="alert">
            <h3 className="view-fault-title">窗口无法显示</h3>
            <p className="view-fault-hint">绘制窗口时出错，详情已写入控制台。重新加载后即可继续使用；内核中的会话不受影响。</p>
            <button type="button" className="btn btn-primary btn-sm" onClick={this.reload}>
              重新加载
            </button>
          </div>
        </main>
      </div>
    );
  }
}
