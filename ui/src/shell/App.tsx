import { useEffect, useRef, useState } from 'react';
import { bindAnalyticsIdentity, useSession, useSessionState } from '../session';
import { EmbeddedBackOffice } from './backoffice/EmbeddedBackOffice';
import { AppRoutes } from './routes/AppRoutes';
import { useOnlineMonitor } from './shellSlots';
import { UpdateBanner } from './UpdateBanner';
import { WaitingCard } from './WaitingCard';
import { readAppVersion, setWindowTitle } from './windowTitle';

// The version is read once and kept for the life of the UI; it also names the window.
function useAppVersion(): string {
  const [version, setVersion] = useState('');
  const read = useRef<Promise<string> | null>(null);
  useEffect(() => {
    let live = true;
    read.current ??= readAppVersion().then(async (v) => {
      await setWindowTitle(v);
      return v;
    });
    void read.current.then((v) => {
      if (live) setVersion(v);
    });
    return () => {
      live = false;
    };
  }, []);
  return version;
}

export function App() {
  const session = useSession();
  const { status } = useSessionState();
  const version = useAppVersion();
  const restoring = useRef<Promise<void> | null>(null);
  useOnlineMonitor();

  useEffect(() => {
    restoring.current ??= session.restoreSession();
  }, [session]);
  useEffect(() => bindAnalyticsIdentity(session.store, session.analytics), [session]);

  if (status === 'unknown')
    return <WaitingCard message="Chargement…" hint="Restauration de votre session." />;

  const signedIn = status === 'authenticated';
  return (
    <>
      <AppRoutes signedIn={signedIn} version={version} />
      {signedIn && <EmbeddedBackOffice />}
      <UpdateBanner />
    </>
  );
}
