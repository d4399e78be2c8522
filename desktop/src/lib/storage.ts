/**
 * The page's local storage, or null where the webview refuses it (storage
 * switched off, or an opaque origin): reading it can throw.
 */
export function localStorageOrNull(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}
