// Minimal stand-in until the demo badge lands; same name and props.
import { useApp } from '../state/store';
import { useModelGate } from '../lib/model-gate';

export function DemoBadge({ className }: { className?: string }) {
  const { config } = useApp();
  const { demoActive, demoChosen } = useModelGate(config);
  if (!demoActive && !demoChosen) return null;
  return <span className={'demo-badge mono' + (className ? ' ' + className : '')}>演示模型</span>;
}
