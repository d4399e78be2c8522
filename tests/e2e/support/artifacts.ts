// Screenshots and other files a run leaves for people to look at.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { REPO_ROOT } from './kernel';

export const ARTIFACTS_DIR = join(REPO_ROOT, 'test-artifacts');

/** test-artifacts/<name>.png, its folder made. */
export function screenshotPath(name: string): string {
  mkdirSync(ARTIFACTS_DIR, { recursive: true });
  return join(ARTIFACTS_DIR, `${name}.png`);
}
