import { describe, expect, it } from 'vitest';
import { DEFAULTS } from './settings-schema';
import { appearanceFileText, readAppearanceFile } from './appearance-file';
import type { AppearanceExtra } from './visual-extras';

const draft: AppearanceExtra = { ...DEFAULTS.appearance_extra, accent: '#577492', code_size: 15 };

describe('reading an appearance file', () => {
  it.each([
    ['text that is not JSON', '{ accent: red', 'unreadable'],
    ['the JSON null', 'null', 'unreadable'],
    ['a file with only a version', '{"version": 1}', 'wrong-format'],
    ['extras that are not an object', '{"appearance_extra": "dark"}', 'wrong-format'],
    ['extras that are a list', '{"appearance_extra": ["#ffffff"]}', 'wrong-format'],
    ['extras that are null', '{"appearance_extra": null}', 'wrong-format'],
    ['a bare number', '5', 'wrong-format'],
  ])('%s is refused (%s)', (_name, text, kind) => {
    expect(readAppearanceFile(text, draft)).toEqual({ kind });
  });

  it('a good file lays its fields over the draft; missing fields keep the draft’s values', () => {
    const read = readAppearanceFile(JSON.stringify({ appearance_extra: { accent: '#a07e3e', chat_width: 'wide' } }), draft);
    expect(read).toEqual({ kind: 'ok', extras: { ...draft, accent: '#a07e3e', chat_width: 'wide' }, ignored: [] });
  });

  it('values of the wrong type are left out and named; unknown fields are carried as plain fields', () => {
    const file = {
      version: 7,
      appearance_extra: {
        accent: 'url(https://example.com/a.png)',
        bg: '#101418',
        code_size: '16',
        contrast: 'loud',
        code_font: 'x; color: red',
        auto_wallpaper: 1,
        mode: 'dark',
        later: { kept: true },
      },
    };
    // A "__proto__" member, as JSON.parse gives it: an own field, not a prototype.
    const text = JSON.stringify(file).replace('"later"', '"__proto__":{"polluted":true},"later"');
    const read = readAppearanceFile(text, draft);
    expect(read.kind).toBe('ok');
    if (read.kind !== 'ok') return;
    expect(read.ignored).toEqual(['accent', 'code_size', 'contrast', 'code_font', 'auto_wallpaper']);
    expect(read.extras).toMatchObject({ ...draft, bg: '#101418', mode: 'dark', later: { kept: true } });
    expect(Object.getPrototypeOf(read.extras)).toBe(Object.prototype);
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
  });

  it('the exported file is version 1 with the extras, indented by two spaces, and reads back whole', () => {
    const text = appearanceFileText(draft);
    expect(text).toBe(JSON.stringify({ version: 1, appearance_extra: draft }, null, 2));
    expect(readAppearanceFile(text, DEFAULTS.appearance_extra)).toEqual({ kind: 'ok', extras: draft, ignored: [] });
  });
});
