// Importing the images makes the build emit them (content-hashed) beside the bundle.
import logoMark from '../assets/logo-mark.png';
import brandAnimation from '../assets/brand-tidewright.gif';

export const logoMarkUrl: string = logoMark;
export const brandAnimationUrl: string = brandAnimation;
