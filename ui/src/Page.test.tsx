import { render, screen } from '@testing-library/react';
import { StrictMode } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { Page } from './Page';
import { installFakeHost } from './test/fakeHost';

describe('page', () => {
  it('shows the screen and starts what follows the first render once, even with double effects', () => {
    installFakeHost();
    const started = vi.fn();
    const { rerender } = render(
      <StrictMode>
        <Page onStarted={started} />
      </StrictMode>,
    );
    rerender(
      <StrictMode>
        <Page onStarted={started} />
      </StrictMode>,
    );
    expect(screen.getByRole('textbox', { name: 'Text to rewrite' })).toBeTruthy();
    expect(started).toHaveBeenCalledTimes(1);
  });
});
