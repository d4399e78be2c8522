// Display preferences kept in the webview's local storage.

export interface AppearancePrefs {
  /** Factor on the font sizes, 0.9 to 1.2. */
  fontScale: number;
  density: 'compact' | 'cozy';
  /** Animations on. */
  motion: boolean;
}

export const DEFAULT_APPEARANCE: AppearancePrefs = Object.freeze({
  fontScale: 1,
  density: 'cozy',
  motion: true,
}) as AppearancePrefs;

export const APPEARANCE_KEY = 'tidewright.appearance';

/** The subset of Web Storage the store uses; tests pass a fake. */
export type KeyValueStorage = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

/** Stored preferences, each field checked on its own; anything unreadable gives the default. */
export function loadAppearance(storage: KeyValueStorage | null | undefined): AppearancePrefs {
  let parsed: unknown;
  try {
    const raw = storage?.getItem(APPEARANCE_KEY);
    if (!raw) return { ...DEFAULT_APPEARANCE };
    parsed = JSON.parse(raw);
  } catch {
    return { ...DEFAULT_APPEARANCE };
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) {
    return { ...DEFAULT_APPEARANCE };
  }
  const stored = parsed as Record<string, unknown>;
  const scale = stored.fontScale;
  return {
    fontScale: typeof scale === 'number' && scale >= 0.9 && scale <= 1.2 ? scale : 1,
    density: stored.density === 'compact' ? 'compact' : 'cozy',
    motion: stored.motion !== false,
  };
}

export function saveAppearance(storage: KeyValueStorage | null | undefined, prefs: AppearancePrefs): void {
  try {
    storage?.setItem(APPEARANCE_KEY, JSON.stringify(prefs));
  } catch {
    // A full or locked storage only loses the preference for the next start.
  }
}
