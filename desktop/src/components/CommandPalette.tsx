import { useEffect, useRef, useState, type KeyboardEvent, type MouseEvent } from 'react';
import { useApp } from '../state/store';
import { isImeComposing } from '../lib/ime';
import { clampSelection, paletteEntries, type PaletteEntry } from '../lib/palette';
import { ModalOverlay } from './ModalOverlay';

export function CommandPalette() {
  const { setPaletteOpen, sessions, selectSession, newSession, setView, toggleTheme, setPairOpen, loadMemory } =
    useApp();
  const [query, setQuery] = useState('');
  const [selected, setSelected] = useState(0);
  const composing = useRef(false);
  const inputRef = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLDivElement>(null);

  const entries = paletteEntries(query, {
    sessions,
    selectSession,
    newSession,
    setView,
    toggleTheme,
    setPairOpen,
    loadMemory,
  });
  // The list can shrink under the selection (a session removed while open).
  const current = clampSelection(selected, entries.length);


  useEffect(() => {
    const row = listRef.current?.querySelector<HTMLElement>('.palette-item.selected');
    row?.scrollIntoView?.({ block: 'nearest' });
  }, [current, query]);

  const run = (entry: PaletteEntry | undefined) => {
    if (!entry) return;
    setPaletteOpen(false);
    entry.run();
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    // While an input method composes, Escape, Enter and the arrows are its own.
    if (composing.current || isImeComposing(e)) return;
    if (e.key === 'Escape') {
      setPaletteOpen(false);
      return;
    }
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp' && e.key !== 'Enter') return;
    e.preventDefault();
    if (e.key === 'ArrowDown') setSelected(clampSelection(current + 1, entries.length));
    else if (e.key === 'ArrowUp') setSelected(clampSelection(current - 1, entries.length));
    else run(entries[current]);
  };

  const onOverlayClick = (e: MouseEvent<HTMLDivElement>) => {
    if (e.target === e.currentTarget) setPaletteOpen(false);
  };

  return (
    <ModalOverlay className="palette-overlay" label="命令面板" initialFocus={inputRef} onClick={onOverlayClick}>
      <div className="palette glass">
        <input
          ref={inputRef}
          className="palette-input"
          placeholder="搜索会话、记忆或动作…"
          value={query}
          onChange={(e) => {
            setQuery(e.target.value);
            setSelected(0);
          }}
          onCompositionStart={() => {
            composing.current = true;
          }}
          onCompositionEnd={() => {
            composing.current = false;
          }}
          onKeyDown={onKeyDown}
          aria-label="搜索会话、记忆或动作"
          aria-controls="palette-list"
          aria-activedescendant={entries[current] ? `palette-${entries[current].id}` : undefined}
          spellCheck={false}
          autoComplete="off"
        />
        <div className="palette-list" id="palette-list" role="listbox" ref={listRef}>
          {entries.length === 0 ? (
            <div className="palette-empty">无匹配项</div>
          ) : (
            entries.map((entry, i) => (
              <button
                type="button"
                key={entry.id}
                id={`palette-${entry.id}`}
                role="option"
                aria-selected={i === current}
                className={i === current ? 'palette-item selected' : 'palette-item'}
                onMouseMove={() => {
                  // Pointer movement only: rows scrolling under a resting pointer keep the keyboard's choice.
                  if (i !== current) setSelected(i);
                }}
                onClick={() => run(entry)}
                tabIndex={-1}
              >
                <span className="palette-group">{entry.group}</span>
                <span className="palette-label">{entry.label}</span>
                {entry.hint ? <span className="palette-hint">{entry.hint}</span> : null}
              </button>
            ))
          )}
        </div>
      </div>
    </ModalOverlay>
  );
}
