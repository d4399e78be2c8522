import { act, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { KernelEvent } from '@tidewright/shared/types';
import { AppProvider, useApp } from './store';
import { FakeClient, makeStore } from './store-fixtures';

function Transcript() {
  const { items, connection, sessions } = useApp();
  return (
    <div>
      <span data-testid="connection">{connection}</span>
      <span data-testid="sessions">{sessions.length}</span>
      <span data-testid="text">{items.map((i) => (i.kind === 'assistant' ? i.text : '')).join('')}</span>
    </div>
  );
}

describe('AppProvider and useApp', () => {
  it('useApp outside an AppProvider fails with a clear message', () => {
    const Bare = () => {
      useApp();
      return null;
    };
    const quiet = console.error;
    const swallow = (event: ErrorEvent) => event.preventDefault();
    console.error = () => undefined;
    window.addEventListener('error', swallow);
    try {
      expect(() => render(<Bare />)).toThrow('useApp must be used inside AppProvider');
    } finally {
      console.error = quiet;
      window.removeEventListener('error', swallow);
    }
  });

  it('starts the store on mount, redraws from its state and disconnects on unmount', async () => {
    const client = new FakeClient({
      answers: { 'session/list': { sessions: [{ session_id: 's', title: '', created_at: '', message_count: 0 }] } },
    });
    const { store, frame } = makeStore({ client });
    const view = render(
      <AppProvider store={store}>
        <Transcript />
      </AppProvider>,
    );
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    expect(screen.getByTestId('connection').textContent).toBe('open');
    expect(screen.getByTestId('sessions').textContent).toBe('1');
    act(() => {
      client.emit({ kind: 'assistant_delta', session_id: 's', text: 'he' } as KernelEvent);
      client.emit({ kind: 'assistant_delta', session_id: 's', text: 'llo' } as KernelEvent);
      frame();
    });
    expect(screen.getByTestId('text').textContent).toBe('hello');
    view.unmount();
    expect(client.disconnect).toHaveBeenCalled();
  });
});
