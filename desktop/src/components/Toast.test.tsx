import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Toast } from './Toast';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('Toast', () => {
  it('asks to close 3200 ms after it shows, however often the page redraws around it', () => {
    vi.useFakeTimers();
    const onClose = vi.fn();
    const view = render(<Toast message="尚未配置模型" onClose={onClose} />);
    expect(screen.getByRole('status').className).toBe('toast');
    for (let t = 0; t < 31; t++) {
      act(() => vi.advanceTimersByTime(100));
      // A new callback on every redraw, as a page without useCallback gives.
      view.rerender(<Toast message="尚未配置模型" onClose={() => onClose()} />);
    }
    expect(onClose).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(100));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('starts the wait again for a changed message and cancels it when it leaves', () => {
    vi.useFakeTimers();
    const onClose = vi.fn();
    const view = render(<Toast message="a" onClose={onClose} />);
    act(() => vi.advanceTimersByTime(3000));
    view.rerender(<Toast message="b" onClose={onClose} />);
    act(() => vi.advanceTimersByTime(3000));
    expect(onClose).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(200));
    expect(onClose).toHaveBeenCalledTimes(1);
    view.rerender(<Toast message="c" onClose={onClose} />);
    view.unmount();
    act(() => vi.advanceTimersByTime(10_000));
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
