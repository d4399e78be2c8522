// Marks the demo model wherever it is in use (the task header, the status bar).
import { useContext } from 'react';
import { AppContext } from '../state/store';
import { useModelGate } from '../lib/model-gate';

export function DemoBadge({ className }: { className?: string }) {
  const config = useContext(AppContext)?.config ?? null;
  const { demoActive, demoChosen } = useModelGate(config);
  if (!demoActive && !demoChosen) return null;
  return <span className={'demo-badge mono' + (className ? ' ' + className : '')}>演示模型</span>;
}
