import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './styles/base.css';
import './styles/frame.css';
import './styles/controls.css';
import './styles/overlays.css';
import { App } from './App';
import { applyTheme } from './lib/theme-effect';

const mount = document.getElementById('root');
if (!mount) throw new Error('#root mount point missing');

// The store starts light; publishing its tokens now means the first paint is already styled.
applyTheme('light');

createRoot(mount).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
