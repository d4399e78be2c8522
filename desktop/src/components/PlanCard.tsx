// One plan of a turn: a foldable card with a progress bar and tickable steps.
import { memo, type CSSProperties } from 'react';
import type { PlanCardData } from '../state/store';
import '../styles/pages/plan.css';

export interface PlanCardProps {
  itemId: string;
  plan: PlanCardData;
  onToggle: (itemId: string) => void;
  onToggleStep: (itemId: string, stepIndex: number) => void;
}

function stepDelay(i: number): CSSProperties {
  const delay = `${Math.min(i * 70, 420)}ms`;
  return { transitionDelay: delay, ['--plan-step-delay' as string]: delay };
}

function PlanCardImpl({ itemId, plan, onToggle, onToggleStep }: PlanCardProps) {
  const steps = plan.steps ?? [];
  const total = steps.length;
  const done = steps.filter((s) => s.done).length;
  const allDone = total > 0 && done === total;
  const open = !plan.collapsed;
  const pct = total > 0 ? Math.round((done / total) * 100) : 0;

  return (
    <div className={'plan-card' + (allDone ? ' plan-done' : '')} data-expanded={String(open)}>
      <button
        type="button"
        className="plan-head"
        aria-expanded={open}
        title={open ? '折叠计划' : '展开计划'}
        onClick={() => onToggle(itemId)}
      >
        <svg className="plan-icon" viewBox="0 0 18 18" width="18" height="18" aria-hidden="true">
          <path
            d="M6.5 4.5h8M6.5 9h8M6.5 13.5h8"
            fill="none"
            stroke="currentColor"
            strokeWidth="1.5"
            strokeLinecap="round"
          />
          <circle cx="3.25" cy="4.5" r="1" fill="currentColor" />
          <circle cx="3.25" cy="9" r="1" fill="currentColor" />
          <circle cx="3.25" cy="13.5" r="1" fill="currentColor" />
        </svg>
        <span className="plan-title">计划</span>
        <span className="plan-count mono">
          {done}/{total}
        </span>
        <span className="plan-progress">
          <i style={{ width: `${pct}%` }} />
        </span>
        <span className={'plan-chevron' + (open ? ' open' : '')} aria-hidden="true">
          ▾
        </span>
      </button>
      {/* Folded, the steps are out of sight: out of the tab order and unclickable too. */}
      <div className="plan-body" {...(open ? {} : { inert: '' })}>
        <div className="plan-body-inner">
          <ul className="plan-steps">
            {steps.map((step, i) => (
              <li
                key={`${i}-${step.text.slice(0, 12)}`}
                className={'plan-step' + (step.done ? ' done' : '')}
                // steps that become done together tick one after another
                style={stepDelay(i)}
              >
                <button
                  type="button"
                  className="plan-check"
                  role="checkbox"
                  aria-checked={step.done}
                  aria-label={step.text}
                  onClick={() => onToggleStep(itemId, i)}
                >
                  <svg viewBox="0 0 22 22" width="22" height="22" aria-hidden="true">
                    <circle className="plan-check-ring" cx="11" cy="11" r="8" fill="none" stroke="currentColor" strokeWidth="1.5" />
                    <path
                      className="plan-check-tick"
                      d="M7 11.3l2.8 2.8 5.2-5.6"
                      fill="none"
                      stroke="currentColor"
                      strokeWidth="1.8"
                      strokeLinecap="round"
                      strokeLinejoin="round"
                    />
                  </svg>
                </button>
                <span className="plan-step-text">{step.text}</span>
              </li>
            ))}
          </ul>
        </div>
      </div>
    </div>
  );
}

export const PlanCard = memo(PlanCardImpl);
