import type { ReactNode } from 'react';

// The sync module's pieces that the shell places: the provider between the data layer and the
// router, the online monitor started by the root component, and the two top-bar widgets.
// Until the sync module is wired in, these stand in for them and render nothing.

export function SyncProviderSlot({ children }: { children: ReactNode }) {
  return <>{children}</>;
}

// Starts watching the network flag; returns the function that stops it.
export function startOnlineMonitor(): () => void {
  return () => undefined;
}

export function NetworkIndicatorSlot() {
  return null;
}

export function SyncStatusBadgeSlot() {
  return null;
}
