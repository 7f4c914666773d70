import { useEffect, useRef, useState } from 'react';
import { installPendingUpdate, restartApp } from './update';

// Mounted once the session restore has settled; checks and installs once per start of the UI.
export function UpdateBanner({
  install = installPendingUpdate,
}: {
  install?: () => Promise<string | null>;
}) {
  const [version, setVersion] = useState<string | null>(null);
  const started = useRef<Promise<string | null> | null>(null);

  useEffect(() => {
    let live = true;
    started.current ??= install();
    void started.current.then((installed) => {
      if (live && installed) setVersion(installed);
    });
    return () => {
      live = false;
    };
  }, [install]);

  if (!version) return null;
  return (
    <div
      role="status"
      className="fixed right-4 bottom-4 z-50 flex max-w-sm flex-col gap-2 rounded-xl border border-slate-200 bg-white p-4 shadow-lg"
    >
      <p className="font-semibold text-slate-900">Mise à jour prête</p>
      <p className="text-sm text-slate-600">{`La version ${version} vient d'être installée.`}</p>
      <button
        type="button"
        className="self-end rounded-lg bg-orange-500 px-3 py-1.5 text-sm font-medium text-white hover:bg-orange-600"
        onClick={() => {
          void restartApp().catch(() => undefined);
        }}
      >
        Redémarrer
      </button>
    </div>
  );
}
