// Every page in the frame: one main landmark, the frame's.
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup } from '@testing-library/react';
import { Shell } from './Shell';
import { fakeApp } from './app.fixture';
import type { AppState } from '../state/store';

afterEach(cleanup);

const VIEWS: AppState['view'][] = ['home', 'console', 'runs', 'chat', 'groups', 'skills', 'schedule', 'agents', 'user', 'settings'];

describe('landmarks', () => {
  it.each(VIEWS)('the %s view has exactly one main landmark', (view) => {
    fakeApp({ view }).render(<Shell />);
    const mains = document.querySelectorAll('main, [role="main"]');
    expect(mains).toHaveLength(1);
    expect(mains[0].classList.contains('main-content')).toBe(true);
  });
});
