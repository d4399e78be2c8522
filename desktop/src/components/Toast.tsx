// A transient message at the bottom of the window. It asks to be closed
// 3200 ms after its message first shows; a new message starts the wait again,
// while redraws of the page around it neither restart nor cancel it.
import { useEffect, useRef } from 'react';

export const TOAST_MS = 3200;

export function Toast({ message, onClose }: { message: string; onClose: () => void }) {
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;
  useEffect(() => {
    const timer = setTimeout(() => onCloseRef.current(), TOAST_MS);
    return () => clearTimeout(timer);
  }, [message]);
  return (
    <div className="toast" role="status">
      {message}
    </div>
  );
}
