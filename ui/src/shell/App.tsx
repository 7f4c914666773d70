import { WaitingCard } from './WaitingCard';

// The root component. The routes, the session and the back office hang below it.
export function App() {
  return <WaitingCard message="Chargement…" hint="Restauration de votre session." />;
}
