import { cleanup } from '@testing-library/react';
import { afterEach } from 'vitest';

// Without vitest globals Testing Library cannot register its own clean-up.
afterEach(() => {
  cleanup();
  delete window.webkit;
  delete window.__quorvelHost;
  delete window.__quorvelSide;
  delete window.__quorvelPost;
});
