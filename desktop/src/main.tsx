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
import { createAppStore } from './state/store';
import { themes } from '@tidewright/shared/theme';

const mount = document.getElementById('root');
if (!mount) throw new Error('#root mount point missing');

// The store starts light; publishing its tokens now means the first paint is already styled.
applyTheme('light');
const prefs = loadAppearance(localStorageOrNull());
applyAppearance(prefs.fontScale, prefs.density, prefs.motion, themes.light);

// The start-up sequence begins before React's first render: the gateway
// exchange then runs while the first screen is built and painted, which costs
// far more in a software-rendered webview than the exchange itself. The
// provider still owns the store from its mount on and stops it on unmount.
const store = createAppStore();
store.start();

createRoot(mount).render(
  <StrictMode>
    <App store={store} />
  </StrictMode>,
);
