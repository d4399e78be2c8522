// A fault while a page or an overlay draws stays inside it: a small card takes
// the view's place, the frame around it keeps working, and the error goes to
// the console. Without it React would unmount the whole window.
import { Component, type ErrorInfo, type ReactNode } from 'react';

interface ViewBoundaryProps {
  /** Leaves the failed view: shows the home page (and closes an overlay). */
  onHome: () => void;
  /** The failed view floats over the window (an overlay) rather than filling the page. */
  overlay?: boolean;
  /** The view is a narrow column of the frame (a rail): the card keeps to its width. */
  compact?: boolean;
  /** What the view shows (the active session): when it changes, a failed view is drawn again. */
  resetKey?: unknown;
  children: ReactNode;
}

export class ViewBoundary extends Component<ViewBoundaryProps, { failed: boolean }> {
  override state = { failed: false };

  static getDerivedStateFromError(): { failed: boolean } {
    return { failed: true };
  }

  override componentDidCatch(error: Error, info: ErrorInfo): void {
    console.error('[tidewright] a view could not be drawn:', error, info.componentStack);
  }

  override componentDidUpdate(prev: ViewBoundaryProps): void {
    // The fault may belong to what was shown: the view gets its chance with the new content.
    if (this.state.failed && !Object.is(prev.resetKey, this.props.resetKey)) this.setState({ failed: false });
  }

  private goHome = () => {
    this.setState({ failed: false });
    this.props.onHome();
  };

  override render() {
    if (!this.state.failed) return this.props.children;
    const card = (
      <div className={this.props.compact ? 'view-fault view-fault-compact card' : 'view-fault card'} role="alert">
        <h3 className="view-fault-title">此视图无法显示</h3>
        <p className="view-fault-hint">绘制这一部分时出错，详情已写入控制台；其余功能仍可使用。</p>
        <button type="button" className="btn btn-primary btn-sm" onClick={this.goHome}>
          返回首页
        </button>
      </div>
    );
    return this.props.overlay ? <div className="modal-overlay view-fault-overlay">{card}</div> : card;
  }
}
