// The preference panels: general, appearance, voice, shortcuts, personalisation, browser.
import type { PanelProps } from './shared';
import { PanelPlaceholder } from './PanelPlaceholder';

export function GeneralPanel(_props: PanelProps) {
  return <PanelPlaceholder />;
}

export function AppearancePanel(_props: PanelProps) {
  return <PanelPlaceholder />;
}

export function VoicePanel(_props: PanelProps) {
  return <PanelPlaceholder />;
}

export function ShortcutsPanel(_props: PanelProps) {
  return <PanelPlaceholder />;
}

export function PersonalizePanel(_props: PanelProps) {
  return <PanelPlaceholder />;
}

export function BrowserPanel(_props: PanelProps) {
  return <PanelPlaceholder />;
}
