import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render } from '@testing-library/react';
import { FlipGroup } from './FlipGroup';
import { flipStep } from '../lib/flip';

// jsdom has no layout: each row states its place in data-top, and animate is a spy.
const animate = vi.fn();
let topDesc: PropertyDescriptor | undefined;
beforeAll(() => {
  topDesc = Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'offsetTop');
  Object.defineProperty(HTMLElement.prototype, 'offsetTop', {
    configurable: true,
    get(this: HTMLElement) {
      return Number(this.getAttribute('data-top') ?? 0);
    },
  });
  (HTMLElement.prototype as unknown as { animate: unknown }).animate = animate;
});
afterAll(() => {
  if (topDesc) Object.defineProperty(HTMLElement.prototype, 'offsetTop', topDesc);
  delete (HTMLElement.prototype as unknown as { animate?: unknown }).animate;
});
beforeEach(() => {
  animate.mockClear();
  document.documentElement.removeAttribute('data-motion');
  window.matchMedia = undefined as unknown as typeof window.matchMedia;
});
afterEach(cleanup);

function List({ ids }: { ids: string[] }) {
  return (
    <FlipGroup className="session-list-rows">
      {ids.map((id, i) => (
        <div key={id} data-flip-id={id} data-top={i * 40}>
          {id}
        </div>
      ))}
      <div>no id</div>
    </FlipGroup>
  );
}

const animatedIds = () => animate.mock.contexts.map((el) => (el as HTMLElement).getAttribute('data-flip-id'));

describe('FlipGroup', () => {
  it('fades every row in when first shown, then slides moved rows from their old place', () => {
    const { rerender, container } = render(<List ids={['a', 'b', 'c', 'd', 'e']} />);
    expect(container.firstElementChild!.className).toBe('session-list-rows');
    expect(animatedIds()).toEqual(['a', 'b', 'c', 'd', 'e']);
    expect(animate.mock.calls[0][0]).toEqual([
      { opacity: 0, transform: 'translateY(6px)' },
      { opacity: 1, transform: 'none' },
    ]);
    expect(animate.mock.calls[0][1]).toEqual({ duration: 200, easing: 'cubic-bezier(0, 0, 0, 1)' });

    // Pinning the fifth row: it slides up, the four above it slide down.
    animate.mockClear();
    rerender(<List ids={['e', 'a', 'b', 'c', 'd']} />);
    expect(animatedIds()).toEqual(['e', 'a', 'b', 'c', 'd']);
    expect(animate.mock.calls[0][0]).toEqual([{ transform: 'translate(0px, 160px)' }, { transform: 'none' }]);
    expect(animate.mock.calls[1][0]).toEqual([{ transform: 'translate(0px, -40px)' }, { transform: 'none' }]);
    expect(animate.mock.calls[0][1]).toEqual({ duration: 220, easing: 'cubic-bezier(0.2, 0, 0, 1)' });

    // The same order again (pinning the top row) animates nothing.
    animate.mockClear();
    rerender(<List ids={['e', 'a', 'b', 'c', 'd']} />);
    expect(animate).not.toHaveBeenCalled();
  });

  it.each([
    ['the appearance switches motion off', () => document.documentElement.setAttribute('data-motion', 'off')],
    [
      'reduced motion is requested',
      () => {
        window.matchMedia = ((q: string) => ({ matches: q === '(prefers-reduced-motion: reduce)' })) as never;
      },
    ],
  ])('animates nothing when %s, and does not replay old moves once motion is back', (_, motionOff) => {
    motionOff();
    const { rerender } = render(<List ids={['a', 'b']} />);
    rerender(<List ids={['b', 'a', 'c']} />);
    expect(animate).not.toHaveBeenCalled();
    document.documentElement.removeAttribute('data-motion');
    window.matchMedia = undefined as unknown as typeof window.matchMedia;
    rerender(<List ids={['b', 'a', 'c']} />);
    expect(animate).not.toHaveBeenCalled();
  });

  it('ignores moves of half a pixel or less', () => {
    expect(flipStep({ top: 10, left: 0 }, { top: 10.5, left: 0.4 })).toEqual({ kind: 'none' });
    expect(flipStep({ top: 10, left: 0 }, { top: 10.6, left: 0 })).toEqual({ kind: 'move', dx: 0, dy: expect.closeTo(-0.6) });
    expect(flipStep(undefined, { top: 0, left: 0 })).toEqual({ kind: 'enter' });
  });
});
