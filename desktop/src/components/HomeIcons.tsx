// The home page's small outline icons.
import type { AttachKind } from '../lib/home';

const line = { fill: 'none', stroke: 'currentColor', strokeWidth: 1.3, strokeLinecap: 'round', strokeLinejoin: 'round' } as const;

export function PlusIcon() {
  return (
    <svg viewBox="0 0 16 16" width="16" height="16" aria-hidden="true">
      <path d="M8 3v10M3 8h10" {...line} strokeWidth={1.5} />
    </svg>
  );
}

export function SendIcon() {
  return (
    <svg viewBox="0 0 16 16" width="15" height="15" aria-hidden="true">
      <path d="M8 13V3M3.5 7.5 8 3l4.5 4.5" {...line} strokeWidth={1.7} />
    </svg>
  );
}

export function HomeCaret() {
  return (
    <svg className="ctx-caret" viewBox="0 0 12 12" width="10" height="10" aria-hidden="true">
      <path d="M2.5 4.5 6 8l3.5-3.5" {...line} strokeWidth={1.4} />
    </svg>
  );
}

export function FolderIcon() {
  return (
    <svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true">
      <path d="M1.75 4.25c0-.7.55-1.25 1.25-1.25h3l1.5 1.6h5.5c.7 0 1.25.55 1.25 1.25v6.4c0 .7-.55 1.25-1.25 1.25H3c-.7 0-1.25-.55-1.25-1.25z" {...line} />
    </svg>
  );
}

export function EnvIcon() {
  return (
    <svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true">
      <rect x="1.75" y="2.5" width="12.5" height="8.5" rx="1.3" {...line} />
      <path d="M5.5 13.75h5M8 11v2.75" {...line} />
    </svg>
  );
}

/** Picture frame, beamed notes, camera or folded page, 14 px. */
export function AttachIcon({ kind }: { kind: AttachKind }) {
  return (
    <svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true">
      {kind === 'image' ? (
        <>
          <rect x="2" y="2.5" width="12" height="11" rx="1.5" {...line} />
          <circle cx="5.75" cy="6" r="1.1" {...line} />
          <path d="m2.5 12 3.8-3.6 2.7 2.4 1.9-1.7 2.6 2.4" {...line} />
        </>
      ) : kind === 'audio' ? (
        <>
          <path d="M6 11.5V3.5l7-1.5v8" {...line} />
          <path d="M6 5.5 13 4" {...line} />
          <circle cx="4.5" cy="11.5" r="1.6" {...line} />
          <circle cx="11.5" cy="10" r="1.6" {...line} />
        </>
      ) : kind === 'video' ? (
        <>
          <rect x="1.75" y="4" width="9" height="8" rx="1.4" {...line} />
          <path d="m10.75 7 3.5-2v6l-3.5-2" {...line} />
        </>
      ) : (
        <>
          <path d="M4 1.75h5l3.25 3.25v9.25H4z" {...line} />
          <path d="M9 1.75V5h3.25" {...line} />
        </>
      )}
    </svg>
  );
}
