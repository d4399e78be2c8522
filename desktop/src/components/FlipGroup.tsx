export { FlipGroup } from '../lib/flip';
