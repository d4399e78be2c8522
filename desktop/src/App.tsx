import { AppProvider } from './state/store';
import { Shell } from './components/Shell';
import { FrameBoundary } from './components/FrameBoundary';

export function App() {
  return (
    <FrameBoundary>
      <AppProvider>
        <Shell />
      </AppProvider>
    </FrameBoundary>
  );
}
