import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './index.css';
import { hostLog } from './lib/hostLog';
import { installErrorReporting, scheduleMountCheck } from './shell/bootDiagnostics';
import { App } from './shell/App';

installErrorReporting(window, hostLog);

const root = document.getElementById('root')!;
createRoot(root).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
scheduleMountCheck(root, hostLog);
