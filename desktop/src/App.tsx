import { AppProvider } from './state/store';
import { Shell } from './components/Shell';

export function App() {
  return (
    <AppProvider>
      <Shell />
    </AppProvider>
  );
}
