import { AppProvider, type AppStore } from './state/store';
import { Shell } from './components/Shell';

/** The whole page; `store` is one made (and perhaps started) before the first render. */
export function App({ store }: { store?: AppStore }) {
  return (
    <AppProvider store={store}>
      <Shell />
    </AppProvider>
  );
}
