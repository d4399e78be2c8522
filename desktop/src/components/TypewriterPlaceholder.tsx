// The composer's animated placeholder. It writes the text area's placeholder
// itself, so that a typewriter step re-renders this empty component and
// repaints one line of text instead of re-rendering the whole home page.
import { useLayoutEffect, type RefObject } from 'react';
import { SUGGESTIONS, useTypewriter } from '../lib/home';

export function TypewriterPlaceholder({
  target,
  prefix,
  motion,
}: {
  target: RefObject<HTMLTextAreaElement | null>;
  prefix: string;
  motion: boolean;
}) {
  const text = prefix + useTypewriter(SUGGESTIONS, motion);
  useLayoutEffect(() => {
    const el = target.current;
    if (el && el.placeholder !== text) el.placeholder = text;
  }, [target, text]);
  return null;
}
