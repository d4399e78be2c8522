// The plug-in panels: tool permissions, skills, MCP servers, agents, hooks.
export { PluginsPanel } from './panels2/PluginsPanel';
export { SkillsPanel } from './panels2/SkillsPanel';
export { McpPanel } from './panels2/McpPanel';
export { AgentsPanel } from './panels2/AgentsPanel';
export { HooksPanel } from './panels2/HooksPanel';
