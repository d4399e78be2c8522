// FLIP list animation: after each render, rows that moved slide from their old
// place and new rows fade in. Only transform and opacity are animated.
import { createElement, useLayoutEffect, useRef, type ReactNode } from 'react';

export interface FlipPos {
  top: number;
  left: number;
}

export const MOVE_MS = 220;
export const MOVE_EASING = 'cubic-bezier(0.2, 0, 0, 1)';
export const ENTER_MS = 200;
export const ENTER_EASING = 'cubic-bezier(0, 0, 0, 1)';

/** Motion is off by the appearance preference, by reduced motion, or without a window. */
export function motionOff(): boolean {
  if (typeof window === 'undefined') return true;
  if (document.documentElement.getAttribute('data-motion') === 'off') return true;
  try {
    return typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
  } catch {
    return false;
  }
}

export type FlipStep =
  | { kind: 'move'; dx: number; dy: number }
  | { kind: 'enter' }
  | { kind: 'none' };

/** What one measured element plays, from its previous and current layout positions. */
export function flipStep(prev: FlipPos | undefined, next: FlipPos): FlipStep {
  if (!prev) return { kind: 'enter' };
  const dx = prev.left - next.left;
  const dy = prev.top - next.top;
  return Math.abs(dx) > 0.5 || Math.abs(dy) > 0.5 ? { kind: 'move', dx, dy } : { kind: 'none' };
}

function play(el: HTMLElement, step: FlipStep) {
  if (typeof el.animate !== 'function') return;
  if (step.kind === 'move') {
    el.animate([{ transform: `translate(${step.dx}px, ${step.dy}px)` }, { transform: 'none' }], {
      duration: MOVE_MS,
      easing: MOVE_EASING,
    });
  } else if (step.kind === 'enter') {
    el.animate(
      [
        { opacity: 0, transform: 'translateY(6px)' },
        { opacity: 1, transform: 'none' },
      ],
      { duration: ENTER_MS, easing: ENTER_EASING },
    );
  }
}

export function FlipGroup({ children, className }: { children?: ReactNode; className?: string }) {
  const ref = useRef<HTMLDivElement>(null);
  const prev = useRef<Map<string, FlipPos>>(new Map());

  // No dependency list: every render of the group measures again, before paint.
  useLayoutEffect(() => {
    const root = ref.current;
    if (!root) return;
    const next = new Map<string, FlipPos>();
    const first = new Map<string, HTMLElement>();
    root.querySelectorAll<HTMLElement>('[data-flip-id]').forEach((el) => {
      const id = el.getAttribute('data-flip-id')!;
      if (first.has(id)) return;
      first.set(id, el);
      next.set(id, { top: el.offsetTop, left: el.offsetLeft });
    });
    if (!motionOff()) {
      for (const [id, pos] of next) play(first.get(id)!, flipStep(prev.current.get(id), pos));
    }
    prev.current = next;
  });

  return createElement('div', { ref, className }, children);
}
