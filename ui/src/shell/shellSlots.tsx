import { useEffect } from 'react';
import { useOnlineState } from '../sync';

// The sync module's pieces that the shell places: the provider between the data layer and the
// router, the online monitor the root component starts, and the two top-bar widgets. They meet
// the shell only here.
export {
  SyncProvider as SyncProviderSlot,
  NetworkIndicator as NetworkIndicatorSlot,
  SyncStatusBadge as SyncStatusBadgeSlot,
} from '../sync';

// Follows the network flag for as long as the root component lives.
export function useOnlineMonitor(): void {
  const onlineState = useOnlineState();
  useEffect(() => onlineState.start(), [onlineState]);
}
