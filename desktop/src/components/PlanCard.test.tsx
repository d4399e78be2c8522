import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { PlanCardData } from '../state/store';
import { PlanCard } from './PlanCard';

afterEach(cleanup);

const plan = (done: boolean[], collapsed = false): PlanCardData => ({
  key: 'k',
  turnId: 't',
  collapsed,
  steps: done.map((d, i) => ({ text: `步骤 ${i + 1} 的较长说明文字`, done: d })),
});

function draw(p: PlanCardData) {
  const onToggle = vi.fn();
  const onToggleStep = vi.fn();
  const { container } = render(<PlanCard itemId="item-9" plan={p} onToggle={onToggle} onToggleStep={onToggleStep} />);
  return { card: container.querySelector('.plan-card') as HTMLElement, onToggle, onToggleStep };
}

describe('PlanCard', () => {
  it('counts done steps and fills the bar to the rounded share', () => {
    const { card } = draw(plan([true, false, false]));
    expect(card.querySelector('.plan-count')!.textContent).toBe('1/3');
    expect((card.querySelector('.plan-progress > i') as HTMLElement).style.width).toBe('33%');
    expect(card.classList.contains('plan-done')).toBe(false);
  });

  it('a plan without steps reads 0/0 and is not done', () => {
    const { card } = draw(plan([]));
    expect(card.querySelector('.plan-count')!.textContent).toBe('0/0');
    expect((card.querySelector('.plan-progress > i') as HTMLElement).style.width).toBe('0%');
    expect(card.classList.contains('plan-done')).toBe(false);
  });

  it('a finished plan is marked done', () => {
    const { card } = draw(plan([true, true]));
    expect(card.classList.contains('plan-done')).toBe(true);
    expect(card.querySelectorAll('.plan-step.done')).toHaveLength(2);
  });

  it.each([
    [false, 'true', '折叠计划'],
    [true, 'false', '展开计划'],
  ])('collapsed %s: expanded %s with tooltip %s; the head toggles', (collapsed, expanded, title) => {
    const { card, onToggle } = draw(plan([false], collapsed));
    const head = card.querySelector('.plan-head')!;
    expect([card.dataset.expanded, head.getAttribute('aria-expanded'), head.getAttribute('title')]).toEqual([expanded, expanded, title]);
    expect(card.querySelector('.plan-chevron')!.classList.contains('open')).toBe(!collapsed);
    fireEvent.click(head);
    expect(onToggle).toHaveBeenCalledWith('item-9');
  });

  it.each([
    [true, true],
    [false, false],
  ])('collapsed %s: the body is inert (its steps out of the tab order and unclickable): %s', (collapsed, inert) => {
    const { card } = draw(plan([false, false], collapsed));
    expect(card.querySelector('.plan-body')!.hasAttribute('inert')).toBe(inert);
    expect(card.querySelectorAll('.plan-check')).toHaveLength(2);
  });

  it('steps are checkboxes named by their text, staggered by 70 ms up to 420 ms', () => {
    const { card, onToggleStep } = draw(plan([false, true, false, false, false, false, false, false]));
    const boxes = screen.getAllByRole('checkbox');
    expect(boxes[1].getAttribute('aria-checked')).toBe('true');
    expect(boxes[0].getAttribute('aria-label')).toBe('步骤 1 的较长说明文字');
    const delays = Array.from(card.querySelectorAll<HTMLElement>('.plan-step')).map((s) => s.style.transitionDelay);
    expect(delays).toEqual(['0ms', '70ms', '140ms', '210ms', '280ms', '350ms', '420ms', '420ms']);
    fireEvent.click(boxes[2]);
    expect(onToggleStep).toHaveBeenCalledWith('item-9', 2);
  });
});
