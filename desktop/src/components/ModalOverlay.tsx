// A modal overlay over the whole window: the dialog that holds the focus while
// it is open (see useOverlayFocus) and dims the page behind it.
import { useRef, type MouseEvent, type ReactNode, type RefObject } from 'react';
import { useOverlayFocus } from '../lib/overlay-focus';

export interface ModalOverlayProps {
  /** Classes besides `modal-overlay`. */
  className?: string;
  /** The dialog's accessible name. */
  label: string;
  /** The control to focus on opening; the first one when absent. */
  initialFocus?: RefObject<HTMLElement>;
  onClick?: (e: MouseEvent<HTMLDivElement>) => void;
  children: ReactNode;
}

export function ModalOverlay({ className, label, initialFocus, onClick, children }: ModalOverlayProps) {
  const ref = useRef<HTMLDivElement>(null);
  useOverlayFocus(ref, { initial: initialFocus });
  return (
    <div
      ref={ref}
      className={'modal-overlay' + (className ? ' ' + className : '')}
      role="dialog"
      aria-modal="true"
      aria-label={label}
      tabIndex={-1}
      onClick={onClick}
    >
      {children}
    </div>
  );
}
