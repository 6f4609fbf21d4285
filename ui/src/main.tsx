import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { installDragRegions, installLinkHandler, installReceiver, installVisibleArea } from './host';
import { initLogging, installGlobalErrorHandlers } from './log';
import { Page } from './Page';
import { runProbe } from './probe/run';

// Before anything else, so that no reply or event from the host finds the page without a receiver.
installReceiver();
// Then the first record and the handlers, so that whatever fails from here on is logged and shown.
initLogging();
installGlobalErrorHandlers();
installLinkHandler();
installDragRegions();
installVisibleArea();

const container = document.getElementById('root');
if (!container) throw new Error('The page has no #root element.');

// The probe build measures the bridge on its own: no update check runs beside it.
const probe = import.meta.env.MODE === 'probe';

createRoot(container).render(
  <StrictMode>
    <Page onStarted={probe ? () => {} : undefined} />
  </StrictMode>,
);

// Only the probe build (vite --mode probe) runs the self-test; the real page drops it at build time.
if (probe) void runProbe();
