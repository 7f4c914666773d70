import { lazy, Suspense, useEffect } from 'react';
import { WaitingCard } from '../WaitingCard';

// The till's code is a chunk of its own, loaded as soon as a user is signed in, beside the
// dashboard's start: a shop opens the till first thing, and it should not wait for its code then.
const loadTill = () => import('../../pos/till/TillScreen');
const TillScreen = lazy(loadTill);

export function usePreloadTill(signedIn: boolean) {
  useEffect(() => {
    if (signedIn) void loadTill().catch(() => undefined);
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
