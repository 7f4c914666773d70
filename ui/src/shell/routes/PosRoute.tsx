import { lazy, Suspense } from 'react';
import { WaitingCard } from '../WaitingCard';

// The till's code is loaded the first time "/pos" opens.
const TillScreen = lazy(() => import('../../pos/till/TillScreen'));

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
