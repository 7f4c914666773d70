import { useState } from 'react';
import { Button } from '../lib/ui';
import { useSession, useSessionState } from '../session';
import { Logo } from './Logo';
import { WaitingCard } from './WaitingCard';

export function LoginScreen({ version }: { version: string }) {
  const session = useSession();
  const { error } = useSessionState();
  const [signingIn, setSigningIn] = useState(false);

  const start = async () => {
    setSigningIn(true);
    try {
      await session.signIn();
    } catch {
      // Already in the session error, shown below the heading.
    } finally {
      setSigningIn(false);
    }
  };

  if (signingIn)
    return (
      <WaitingCard
        message="Connexion en cours…"
        hint="Terminez la connexion dans la fenêtre de votre navigateur."
      />
    );

  return (
    <div className="flex h-full items-center justify-center bg-slate-50 p-4">
      <div className="flex w-full max-w-md flex-col items-center gap-5 rounded-2xl bg-white px-8 py-10 text-center shadow">
        <Logo size={56} version={version || undefined} />
        <div className="flex flex-col gap-2">
          <h1 className="text-xl font-semibold text-slate-900">
            L'application de gestion pour votre business
          </h1>
          <p className="text-sm text-slate-500">
            Gérez votre business de la meilleure des manières.
          </p>
        </div>
        {error ? (
          <div
            role="alert"
            className="w-full rounded-lg border border-red-200 bg-red-50 px-3 py-2 text-sm text-red-700"
          >
            {error}
          </div>
        ) : null}
        <Button variant="primary" className="w-full" onClick={() => void start()}>
          Se connecter avec Orbeka
        </Button>
        <p className="text-xs text-slate-400">
          Une fenêtre de navigateur s'ouvrira pour vous authentifier.
        </p>
      </div>
    </div>
  );
}
