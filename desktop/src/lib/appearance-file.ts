// The exported appearance file, "tidewright-appearance.json", and reading one back.
import { isExtraKey, validExtra, type AppearanceExtra } from './visual-extras';

export const APPEARANCE_FILE = 'tidewright-appearance.json';

/** The file's text: the format version and the extras, indented by two spaces. */
export function appearanceFileText(extras: AppearanceExtra): string {
  return JSON.stringify({ version: 1, appearance_extra: extras }, null, 2);
}

export type AppearanceImport =
  /** Not JSON, or the JSON null. */
  | { kind: 'unreadable' }
  /** JSON without an object under `appearance_extra`. */
  | { kind: 'wrong-format' }
  /** The extras laid over the draft; `ignored` names the fields whose values failed their check. */
  | { kind: 'ok'; extras: AppearanceExtra; ignored: string[] };

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/**
 * Reads an appearance file over `draft`: each field of its extras that passes
 * its check replaces the draft's, a field that fails keeps the draft's value,
 * and fields the extras do not know are carried along. `version` is not read.
 */
export function readAppearanceFile(text: string, draft: AppearanceExtra): AppearanceImport {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return { kind: 'unreadable' };
  }
  if (parsed === null) return { kind: 'unreadable' };
  const given = isPlainObject(parsed) ? parsed.appearance_extra : undefined;
  if (!isPlainObject(given)) return { kind: 'wrong-format' };
  const taken: [string, unknown][] = [];
  const ignored: string[] = [];
  for (const [key, value] of Object.entries(given)) {
    if (isExtraKey(key) && !validExtra(key, value)) ignored.push(key);
    else taken.push([key, value]);
  }
  // Spread and fromEntries define own fields, so a "__proto__" member stays a plain field.
  return { kind: 'ok', extras: { ...draft, ...Object.fromEntries(taken) }, ignored };
}
