import { lazy, Suspense, useEffect } from 'react';
import { WaitingCard } from '../WaitingCard';

// The till's code is a chunk of its own, loaded as soon as a user is signed in, beside the
// dashboard's start: a shop opens the till first thing, and it should not wait for its code then.
// Once loaded it is rendered as it is: a lazy component suspends at its first render even when
// its code is there, and React then holds the screen back for its reveal delay (300 ms).
type TillModule = typeof import('../../pos/till/TillScreen');
let loaded: TillModule | null = null;
const loadTill = () =>
  import('../../pos/till/TillScreen').then((module) => {
    loaded = module;
    return module;
  });
const LazyTillScreen = lazy(loadTill);

export function usePreloadTill(signedIn: boolean) {
  useEffect(() => {
    if (signedIn) void loadTill().catch(() => undefined);
  }, [signedIn]);
}

export function PageLoading() {
  return <WaitingCard message="Chargement…" hint="Préparation de la page." />;
}

export function PosRoute() {
  if (loaded) return <loaded.default />;
  return (
    <Suspense fallback={<PageLoading />}>
      <LazyTillScreen />
    </Suspense>
  );
}
