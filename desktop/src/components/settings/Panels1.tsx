// The preference panels: general, appearance, voice, shortcuts, personalisation, browser.
export { GeneralPanel } from './panels1/GeneralPanel';
export { AppearancePanel } from './panels1/AppearancePanel';
export { VoicePanel } from './panels1/VoicePanel';
export { ShortcutsPanel } from './panels1/ShortcutsPanel';
export { PersonalizePanel } from './panels1/PersonalizePanel';
export { BrowserPanel } from './panels1/BrowserPanel';
export { applyVisualExtras } from '../../lib/visual-extras';
export { fixContrast } from '../../lib/contrast';
