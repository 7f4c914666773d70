import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { BrowserRouter } from 'react-router';
import './index.css';
import { DesktopDataLayerProvider } from './data';
import { hostLog } from './lib/hostLog';
import { createProductMediaPass } from './media';
import { createSession, SessionProvider } from './session';
import { App } from './shell/App';
import { installErrorReporting, scheduleMountCheck } from './shell/bootDiagnostics';
import { createAppQueryClient } from './shell/queryClient';
import { SyncProviderSlot } from './shell/shellSlots';

installErrorReporting(window, hostLog);

const queryClient = createAppQueryClient();
const session = createSession();
const runProductMediaPass = createProductMediaPass(session.config.apiUrl);

const root = document.getElementById('root')!;
createRoot(root).render(
  <StrictMode>
    <SessionProvider session={session}>
      <DesktopDataLayerProvider queryClient={queryClient}>
        <SyncProviderSlot runProductMediaPass={runProductMediaPass}>
          <BrowserRouter>
            <App />
          </BrowserRouter>
        </SyncProviderSlot>
      </DesktopDataLayerProvider>
    </SessionProvider>
  </StrictMode>,
);
scheduleMountCheck(root, hostLog);
