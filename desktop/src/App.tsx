import { AppProvider, type AppStore } from './state/store';
import { Shell } from './components/Shell';
import { FrameBoundary } from './components/FrameBoundary';

/** The whole page; `store` is one made (and perhaps started) before the first render. */
export function App({ store }: { store?: AppStore }) {
  return (
    <FrameBoundary>
      <AppProvider store={store}>
        <Shell />
      </AppProvider>
    </FrameBoundary>
  );
}
