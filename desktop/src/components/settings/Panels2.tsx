// The plug-in panels: tool permissions, skills, MCP servers, agents, hooks.
import type { PanelProps } from './shared';
import { PanelPlaceholder } from './PanelPlaceholder';

export function PluginsPanel(_props: PanelProps) {
  return <PanelPlaceholder />;
}

export function SkillsPanel(_props: PanelProps) {
  return <PanelPlaceholder />;
}

export function McpPanel(_props: PanelProps) {
  return <PanelPlaceholder />;
}

export function AgentsPanel(_props: PanelProps) {
  return <PanelPlaceholder />;
}

export function HooksPanel(_props: PanelProps) {
  return <PanelPlaceholder />;
}
