// Stands in for a panel that is not built yet.
export function PanelPlaceholder() {
  return <p className="settings-hint">此分区尚未完成。</p>;
}
