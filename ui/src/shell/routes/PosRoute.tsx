import { lazy, Suspense, useEffect } from 'react';
import { WaitingCard } from '../WaitingCard';

// The till's code is a chunk of its own, loaded as soon as the window of a signed-in user is
// idle (or when "/pos" opens first), so that opening the till does not wait for it.
const loadTill = () => import('../../pos/till/TillScreen');
const TillScreen = lazy(loadTill);

export function usePreloadTill(signedIn: boolean) {
  useEffect(() => {
    if (!signedIn) return;
    const load = () => void loadTill().catch(() => undefined);
    if (!('requestIdleCallback' in window)) {
      const id = setTimeout(load, 1000);
      return () => clearTimeout(id);
    }
    const id = window.requestIdleCallback(load, { timeout: 2000 });
    return () => window.cancelIdleCallback(id);
  }, [signedIn]);
}

export function PageLoading() {
  return <WaitingCard message="Chargement…" hint="Préparation de la page." />;
}

export function PosRoute() {
  return (
    <Suspense fallback={<PageLoading />}>
      <TillScreen />
    </Suspense>
  );
}
