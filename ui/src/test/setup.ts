import { cleanup } from '@testing-library/react';
import { afterEach } from 'vitest';
import { removeFakeHost } from './fakeHost';

// Without vitest globals Testing Library cannot register its own clean-up.
afterEach(() => {
  cleanup();
  removeFakeHost();
  delete window.__quorvelSend;
  delete window.__quorvelHost;
});
