import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './styles/fonts.css';
import './styles/base.css';
import './styles/frame.css';
import './styles/controls.css';
import './styles/overlays.css';
import { App } from './App';
import { applyAppearance, applyTheme } from './lib/theme-effect';
import { localStorageOrNull } from './lib/storage';
import { loadAppearance } from './state/appearance';
import { themes } from '@tidewright/shared/theme';

const mount = document.getElementById('root');
if (!mount) throw new Error('#root mount point missing');

// The store starts light; publishing its tokens now means the first paint is already styled.
applyTheme('light');
const prefs = loadAppearance(localStorageOrNull());
applyAppearance(prefs.fontScale, prefs.density, prefs.motion, themes.light);

createRoot(mount).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
