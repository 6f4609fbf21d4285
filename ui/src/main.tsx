import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { installDragRegions, installLinkHandler, installReceiver } from './host';
import { runProbe } from './probe/run';

const container = document.getElementById('root');
if (!container) throw new Error('The page has no #root element.');

// Before rendering, so that no reply or event from the host finds the page without a receiver.
installReceiver();
installLinkHandler();
installDragRegions();

createRoot(container).render(
  <StrictMode>
    <App />
  </StrictMode>,
);

// Only the probe build (vite --mode probe) runs the self-test; the real page drops it at build time.
if (import.meta.env.MODE === 'probe') void runProbe();
