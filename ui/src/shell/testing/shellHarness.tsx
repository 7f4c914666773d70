import type { ReactNode } from 'react';
import { render } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { MemoryRouter, useLocation, useNavigate, type NavigateFunction } from 'react-router';
import { installBridge } from '../../lib/bridge';
import { createBridgeTwin, type BridgeTwin, type TwinHandler } from '../../lib/testing/bridgeTwin';
import { createAnalytics, createSession, SessionProvider, type Session } from '../../session';
import { createLocalAnalyticsClients } from '../../session/localAnalyticsClient';
import { SyncProviderSlot } from '../shellSlots';

// Test support: the shell's providers over a scripted host, with the path in plain sight.

export const TEST_CONFIG = {
  appUrl: 'https://app.orbeka.test',
  apiUrl: 'https://api.orbeka.test',
  clientId: 'client-test',
  redirectUri: 'http://localhost:8462/callback',
  scope: 'openid profile email company',
};

export const TEST_USER = {
  id: 'u-1',
  sub: 'u-1',
  name: 'Awa Diop',
  email: 'awa@boutique.test',
  company: { id: 'c-1', name: 'Boutique Awa' },
};

export interface ShellHarness {
  bridge: BridgeTwin;
  session: Session;
  navigate(to: string): void;
  path(): string;
}

function LocationProbe({ onNavigate }: { onNavigate: (n: NavigateFunction) => void }) {
  const { pathname } = useLocation();
  onNavigate(useNavigate());
  return <output data-testid="path">{pathname}</output>;
}

export function renderWithShell(
  ui: ReactNode,
  { path = '/', handlers = {} }: { path?: string; handlers?: Record<string, TwinHandler> } = {},
): ShellHarness {
  const bridge = createBridgeTwin({
    'log|log': () => null,
    'app|version': () => '1.4.2',
    'window|set_title': () => null,
    'updater|check': () => null,
    ...handlers,
  });
  installBridge(bridge);
  const session = createSession({
    config: TEST_CONFIG,
    analytics: createAnalytics(async () => createLocalAnalyticsClients()),
  });
  let navigate!: NavigateFunction;
  const { getByTestId } = render(
    <SessionProvider session={session}>
      <QueryClientProvider client={new QueryClient()}>
        {/* The shell's tests never start an engine: its build never completes. */}
        <SyncProviderSlot build={() => new Promise(() => {})}>
          <MemoryRouter initialEntries={[path]}>
            {ui}
            <LocationProbe onNavigate={(n) => (navigate = n)} />
          </MemoryRouter>
        </SyncProviderSlot>
      </QueryClientProvider>
    </SessionProvider>,
  );
  return {
    bridge,
    session,
    navigate: (to: string) => navigate(to),
    path: () => getByTestId('path').textContent ?? '',
  };
}
