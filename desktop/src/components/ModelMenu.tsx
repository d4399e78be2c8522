// The model picker: the model, its context window and its reasoning effort.
import { useEffect, useRef, useState } from 'react';
import {
  EFFORT_LEVELS,
  defaultContext,
  defaultEffort,
  effortLabel,
  fmtContext,
  specOf,
  specSubtitle,
  type ModelOption,
} from '../lib/models';
import { MenuCaret, MenuTick, usePopupDismiss } from './MenuSelect';
import { nameWithShownText } from '../lib/accessible-name';
import '../styles/pages/models.css';

export interface ModelMenuProps {
  /** The selected model's key, or "". */
  value: string;
  options: readonly ModelOption[];
  effort: string;
  contextWindow: number;
  onModel: (key: string) => void;
  onEffort: (effort: string) => void;
  onContext: (tokens: number) => void;
  onOpenKeys: () => void;
  gateTitle?: string;
  className?: string;
}

const POP_MAX = 480;
const POP_MIN = 160;
const POP_GAP = 10;

function clippingParent(el: HTMLElement): HTMLElement | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const cs = getComputedStyle(p);
    if (cs.overflowY !== 'visible' || cs.overflowX !== 'visible') return p;
  }
  return null;
}

/**
 * The popup's height: the room above `el` inside its nearest clipping
 * ancestor, so that the popup, which opens upwards, is never cut off. When
 * that ancestor is scrolled down and leaves less room than the popup wants,
 * it is scrolled back first, so that the key row and search stay in view.
 */
function popupHeight(el: HTMLElement): number {
  const clip = clippingParent(el);
  const room = () => el.getBoundingClientRect().top - (clip ? clip.getBoundingClientRect().top : 0) - POP_GAP - 8;
  let height = room();
  if (clip && height < POP_MAX && clip.scrollTop > 0) {
    const top = Math.max(0, clip.scrollTop - (POP_MAX - height));
    if (typeof clip.scrollTo === 'function') clip.scrollTo({ top, behavior: 'instant' });
    else clip.scrollTop = top;
    height = room();
  }
  return Math.round(Math.min(POP_MAX, Math.max(POP_MIN, height)));
}

/** Options whose label, a blank and value contain the trimmed, lower-cased query. */
export function filterModelOptions(options: readonly ModelOption[], query: string): readonly ModelOption[] {
  const q = query.trim().toLowerCase();
  if (q === '') return options;
  return options.filter((o) => (o.label + ' ' + o.value).toLowerCase().includes(q));
}

function KeysIcon() {
  return (
    <svg viewBox="0 0 16 16" width="15" height="15" aria-hidden="true">
      {[
        [2, 2],
        [9, 2],
        [2, 9],
        [9, 9],
      ].map(([x, y]) => (
        <rect key={`${x}-${y}`} x={x} y={y} width="5" height="5" rx="1.2" fill="none" stroke="currentColor" strokeWidth="1.3" />
      ))}
    </svg>
  );
}

function SearchIcon() {
  return (
    <svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true">
      <circle cx="7" cy="7" r="4.5" fill="none" stroke="currentColor" strokeWidth="1.4" />
      <path d="m10.4 10.4 3.1 3.1" stroke="currentColor" strokeWidth="1.4" strokeLinecap="round" />
    </svg>
  );
}

export function ModelMenu({
  value,
  options,
  effort,
  contextWindow,
  onModel,
  onEffort,
  onContext,
  onOpenKeys,
  gateTitle,
  className,
}: ModelMenuProps) {
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState('');
  const [maxHeight, setMaxHeight] = useState(POP_MAX);
  const wrapRef = useRef<HTMLDivElement>(null);
  const written = useRef({ effort: new Set<string>(), context: new Set<string>() });

  const selected = options.find((o) => o.value === value);
  const shown = selected ?? options[0];
  const spec = selected ? specOf(value) : undefined;
  const efforts = spec?.efforts ?? [];
  const contextOptions = spec?.contextOptions ?? [];

  // A model that offers levels gets them filled in once, whether or not the
  // popup is open: the effort first, the window after the effort is stored.
  const latest = useRef({ onEffort, onContext });
  latest.current = { onEffort, onContext };
  useEffect(() => {
    if (!spec) return;
    const done = written.current;
    const levels = spec.efforts ?? [];
    const windows = spec.contextOptions ?? [];
    if (levels.length > 0 && effort === '') {
      if (!done.effort.has(value)) {
        done.effort.add(value);
        latest.current.onEffort(defaultEffort(spec));
      }
      return;
    }
    if (windows.length > 0 && contextWindow === 0 && !done.context.has(value)) {
      done.context.add(value);
      latest.current.onContext(defaultContext(spec));
    }
  }, [spec, value, effort, contextWindow]);

  usePopupDismiss(open, wrapRef, () => setOpen(false));

  // On opening, bring the current model into view within the list.
  const popRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const pop = popRef.current;
    const item = pop?.querySelector<HTMLElement>('.model-menu-item.on');
    if (pop && item) pop.scrollTop = Math.max(0, item.offsetTop - pop.clientHeight / 2 + item.offsetHeight / 2);
  }, [open]);

  const visible = filterModelOptions(options, query);
  const chip = efforts.length > 0 && effort !== '' ? effortLabel(effort) : '';
  const shownText = [shown?.label ?? '', chip].filter(Boolean).join(' ');
  const title = gateTitle ?? '选择模型';

  return (
    <div className={'menu-select model-menu' + (className ? ' ' + className : '')} ref={wrapRef}>
      <button
        type="button"
        className={'menu-select-btn' + (open ? ' open' : '')}
        title={title}
        aria-label={nameWithShownText(shownText, '选择模型')}
        aria-haspopup="listbox"
        aria-expanded={open}
        onClick={(e) => {
          if (!open) setMaxHeight(popupHeight(e.currentTarget));
          setOpen((o) => !o);
        }}
      >
        {shown ? <span className="menu-select-value">{shown.label}</span> : null}
        {chip ? (
          <em className="model-effort-chip" title="思考强度">
            {chip}
          </em>
        ) : null}
        <MenuCaret />
      </button>
      {open ? (
        <div className="model-menu-pop" role="listbox" aria-label="选择模型" style={{ maxHeight }} ref={popRef}>
          <button
            type="button"
            className="model-menu-keyrow"
            onClick={() => {
              setOpen(false);
              onOpenKeys();
            }}
          >
            <KeysIcon />
            <span className="model-menu-keyrow-title">API Key</span>
            <span className="model-menu-keyrow-chip">API</span>
            <span className="model-menu-keyrow-arrow">›</span>
          </button>
          <label className="model-menu-searchwrap">
            <SearchIcon />
            <input
              className="model-menu-search"
              value={query}
              placeholder="搜索模型..."
              aria-label="搜索模型"
              onChange={(e) => setQuery(e.target.value)}
            />
          </label>
          <div className="model-menu-seclabel">模型</div>
          <div className="model-menu-list">
            {visible.map((o) => {
              const on = selected !== undefined && o.value === selected.value;
              const subtitle = specSubtitle(specOf(o.value));
              return (
                <button
                  key={o.value}
                  type="button"
                  role="option"
                  aria-selected={on}
                  className={'model-menu-item' + (on ? ' on' : '')}
                  onClick={() => {
                    onModel(o.value);
                    setOpen(false);
                  }}
                >
                  <span className="model-menu-item-main">
                    <span className="model-menu-item-label">{o.label}</span>
                    {subtitle ? <span className="model-menu-item-spec">{subtitle}</span> : null}
                  </span>
                  <span className="model-menu-item-check">{on ? <MenuTick /> : null}</span>
                </button>
              );
            })}
          </div>
          {contextOptions.length > 0 ? (
            <>
              <div className="model-menu-seclabel">上下文窗口</div>
              <div className="model-menu-seg">
                {contextOptions.map((tokens) => (
                  <button
                    key={tokens}
                    type="button"
                    className={'model-menu-seg-btn' + (tokens === contextWindow ? ' on' : '')}
                    onClick={() => onContext(tokens)}
                  >
                    {fmtContext(tokens)}
                  </button>
                ))}
              </div>
            </>
          ) : null}
          {efforts.length > 0 ? (
            <>
              <div className="model-menu-seclabel">思考强度</div>
              <div className="model-menu-seg">
                {EFFORT_LEVELS.filter((level) => efforts.includes(level.value)).map((level) => (
                  <button
                    key={level.value}
                    type="button"
                    className={'model-menu-seg-btn' + (level.value === effort ? ' on' : '')}
                    onClick={() => onEffort(level.value)}
                  >
                    {level.label}
                  </button>
                ))}
              </div>
            </>
          ) : null}
        </div>
      ) : null}
    </div>
  );
}
