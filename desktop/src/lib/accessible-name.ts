// Accessible names of controls that show a text of their own (a menu's
// current choice, an error under a button): the name starts with what the
// control shows, so that voice control finds it by the words on screen, and
// goes on with what the control is for.

/** "权限确认，工具授权": the shown text, then the purpose; the purpose alone when nothing is shown. */
export function nameWithShownText(shown: string, purpose: string): string {
  const text = shown.trim();
  return text === '' || text === purpose ? purpose : text + '，' + purpose;
}
