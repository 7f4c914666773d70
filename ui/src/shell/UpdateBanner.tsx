import { useEffect, useRef, useState } from 'react';
import { Button } from '../lib/ui';
import { findUpdate, installUpdate, restartApp, type AvailableUpdate } from './update';

type Step =
  | { kind: 'ask'; update: AvailableUpdate }
  | { kind: 'installing'; update: AvailableUpdate }
  | { kind: 'installed'; version: string };

const card =
  'fixed right-4 bottom-4 z-50 flex max-w-sm flex-col gap-2 rounded-xl border border-slate-200 bg-white p-4 shadow-lg';

// Mounted once the session restore has settled; checks once per start of the UI. Installing may
// ask for the administrator's password, so nothing is installed until the person agrees here;
// "Plus tard" only hides the offer until the next start.
export function UpdateBanner({
  find = findUpdate,
  install = installUpdate,
}: {
  find?: () => Promise<AvailableUpdate | null>;
  install?: (update: AvailableUpdate) => Promise<boolean>;
}) {
  const [step, setStep] = useState<Step | null>(null);
  const started = useRef<Promise<AvailableUpdate | null> | null>(null);
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    started.current ??= find();
    void started.current.then((update) => {
      if (live.current && update) setStep((current) => current ?? { kind: 'ask', update });
    });
    return () => {
      live.current = false;
    };
  }, [find]);

  if (!step) return null;
  if (step.kind === 'installed') {
    return (
      <div role="status" className={card}>
        <p className="font-semibold text-slate-900">Mise à jour prête</p>
        <p className="text-sm text-slate-600">{`La version ${step.version} vient d'être installée.`}</p>
        <Button
          variant="primary"
          className="self-end"
          onClick={() => {
            void restartApp().catch(() => undefined);
          }}
        >
          Redémarrer
        </Button>
      </div>
    );
  }

  const { update } = step;
  const installing = step.kind === 'installing';
  return (
    <div role="status" className={card}>
      <p className="font-semibold text-slate-900">{`Installer la mise à jour ${update.version} ?`}</p>
      <div className="flex justify-end gap-2">
        <Button disabled={installing} onClick={() => setStep(null)}>
          Plus tard
        </Button>
        <Button
          variant="primary"
          disabled={installing}
          onClick={() => {
            setStep({ kind: 'installing', update });
            void install(update).then((installed) => {
              if (!live.current) return;
              setStep(installed ? { kind: 'installed', version: update.version } : null);
            });
          }}
        >
          Installer
        </Button>
      </div>
    </div>
  );
}
