// Importing the images makes the build emit them (content-hashed) beside the bundle.
import logoMark from '../assets/logo-mark.png';
import brandAnimation from '../assets/brand-tidewright.gif';
import brandAnimation1x from '../assets/brand-tidewright-1x.png';
import brandAnimation2x from '../assets/brand-tidewright-2x.png';

export const logoMarkUrl: string = logoMark;
export const brandAnimationUrl: string = brandAnimation;
// Animated PNG copies at the size the page shows the brand: the webview then
// keeps small decoded frames instead of 2 MB ones; the GIF stays the fallback.
export const brandAnimationSrcSet = `${brandAnimation1x} 1x, ${brandAnimation2x} 2x`;
