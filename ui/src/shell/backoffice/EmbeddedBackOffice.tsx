import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { useLocation } from 'react-router';
import { platformOrigin, useSession } from '../../session';
import { BackOfficeLayout } from '../layout/BackOfficeLayout';
import { backOfficePage } from '../routes';
import { createEmbedController } from './embedController';
import { readPageMessage } from './embedFrame';

// The platform's back office in one long-lived frame, rendered beside the routes while signed
// in: hidden on other routes so the web app keeps its state.
export function EmbeddedBackOffice() {
  const session = useSession();
  const { pathname } = useLocation();
  const frame = useRef<HTMLIFrameElement>(null);
  const [controller] = useState(() =>
    createEmbedController({
      appUrl: session.config.appUrl,
      getEmbedToken: session.getEmbedToken,
    }),
  );
  const state = useSyncExternalStore(controller.subscribe, controller.getState);

  useEffect(() => {
    // Fire and forget: nothing checks the frame followed. Addressed to the platform origin, so
    // a frame that has wandered elsewhere is told nothing.
    const origin = platformOrigin(session.config.appUrl);
    controller.routeChanged(pathname, (message) =>
      frame.current?.contentWindow?.postMessage(message, origin),
    );
  }, [controller, pathname, session.config.appUrl]);

  useEffect(() => {
    const origin = platformOrigin(session.config.appUrl);
    const onMessage = (event: MessageEvent) => {
      const message = readPageMessage(event, origin, frame.current?.contentWindow ?? null);
      if (message) controller.pageMessage(message);
    };
    window.addEventListener('message', onMessage);
    return () => window.removeEventListener('message', onMessage);
  }, [controller, session.config.appUrl]);

  useEffect(() => () => controller.dispose(), [controller]);

  const page = backOfficePage(pathname);
  if (!state.address && !state.error && !page) return null;
  const title = state.title ?? page?.title ?? '';

  return (
    <BackOfficeLayout title={title} subtitle={state.subtitle} padded={false} hidden={!page}>
      {state.error ? (
        <div className="flex h-full items-center justify-center p-6 text-center text-red-600">
          {state.error}
        </div>
      ) : state.address ? (
        <iframe ref={frame} src={state.address} title={title} className="h-full w-full border-0" />
      ) : (
        <div className="flex h-full items-center justify-center text-slate-400">Chargement…</div>
      )}
    </BackOfficeLayout>
  );
}
