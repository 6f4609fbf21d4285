import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { installDragRegions, installLinkHandler, installReceiver } from './host';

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
