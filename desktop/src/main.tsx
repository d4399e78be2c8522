import { createRoot } from 'react-dom/client';

function App() {
  return <div className="app-shell">Tidewright</div>;
}

createRoot(document.getElementById('root')!).render(<App />);
