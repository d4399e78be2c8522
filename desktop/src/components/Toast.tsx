// Minimal stand-in until the toast component lands; same name and props.
import { useEffect, useRef } from 'react';

export function Toast({ message, onClose }: { message: string; onClose: () => void }) {
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;
  useEffect(() => {
    const t = setTimeout(() => onCloseRef.current(), 3200);
    return () => clearTimeout(t);
  }, [message]);
  return (
    <div className="toast" role="status">
      {message}
    </div>
  );
}
