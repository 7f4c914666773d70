import * as Dialog from '@radix-ui/react-dialog';
import { Modal } from '../../lib/ui';
import { useEffect, useRef, useState } from 'react';
import { createCodeDetector, type CodeDetector } from './barcodeDetector';

export const NO_DETECTOR =
  "La détection caméra n'est pas disponible sur cet appareil. Le scanner USB et la saisie manuelle restent actifs.";
export const NO_CAMERA =
  "Impossible d'accéder à la caméra. Vérifiez les permissions de l'application.";
export const SCAN_INTERVAL_MS = 350;

interface CameraScannerProps {
  open: boolean;
  onClose(): void;
  onScan(code: string): void;
  // Injected by tests; the bundled decoder otherwise.
  detectorFactory?: () => Promise<CodeDetector | null>;
}

export function CameraScanner({
  open,
  onClose,
  onScan,
  detectorFactory = createCodeDetector,
}: CameraScannerProps) {
  return (
    <Modal open={open} onDismiss={onClose} className="gap-3 rounded-xl">
      <Dialog.Title className="text-lg font-semibold text-slate-900">
        Scanner un code-barres
      </Dialog.Title>
      <Dialog.Description className="text-sm text-slate-600">
        Placez le code-barres au centre de l&apos;image.
      </Dialog.Description>
      {open && (
        <CameraView
          detectorFactory={detectorFactory}
          onCode={(code) => {
            onScan(code);
            onClose();
          }}
        />
      )}
      <ManualEntry
        onCode={(code) => {
          onScan(code);
          onClose();
        }}
      />
      <Dialog.Close asChild>
        <button
          type="button"
          className="self-end rounded-lg border border-slate-200 px-3 py-1.5 text-sm text-slate-700 hover:bg-slate-50"
        >
          Fermer
        </button>
      </Dialog.Close>
    </Modal>
  );
}

// Lives only while the dialog is open: unmounting stops the examination and frees the camera.
function CameraView({
  detectorFactory,
  onCode,
}: {
  detectorFactory: () => Promise<CodeDetector | null>;
  onCode(code: string): void;
}) {
  const video = useRef<HTMLVideoElement>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const found = useRef(onCode);
  useEffect(() => {
    found.current = onCode;
  });

  useEffect(() => {
    let live = true;
    let stream: MediaStream | null = null;
    let timer: ReturnType<typeof setInterval> | null = null;
    void (async () => {
      const detector = await detectorFactory();
      if (!live) return;
      if (!detector) {
        setProblem(NO_DETECTOR);
        return;
      }
      try {
        stream = await navigator.mediaDevices.getUserMedia({
          video: { facingMode: { ideal: 'environment' } },
          audio: false,
        });
      } catch (e) {
        console.warn(`[pos] camera refused: ${e instanceof Error ? e.message : String(e)}`);
        if (live) setProblem(NO_CAMERA);
        return;
      }
      if (!live) {
        stream.getTracks().forEach((t) => t.stop());
        return;
      }
      const el = video.current!;
      el.srcObject = stream;
      void el.play().catch(() => undefined);
      let busy = false;
      timer = setInterval(() => {
        if (busy || el.readyState < HTMLMediaElement.HAVE_CURRENT_DATA) return;
        busy = true;
        detector
          .detect(el)
          .then((codes) => {
            const code = codes[0]?.rawValue;
            if (live && code) {
              live = false;
              found.current(code);
            }
          })
          .catch(() => undefined)
          .finally(() => {
            busy = false;
          });
      }, SCAN_INTERVAL_MS);
    })();
    return () => {
      live = false;
      if (timer) clearInterval(timer);
      stream?.getTracks().forEach((t) => t.stop());
    };
  }, [detectorFactory]);

  if (problem)
    return <p className="rounded-lg bg-amber-50 p-3 text-sm text-amber-900">{problem}</p>;
  return (
    <video
      ref={video}
      muted
      playsInline
      autoPlay
      data-testid="camera-preview"
      className="aspect-video w-full rounded-lg bg-slate-900 object-cover"
    />
  );
}

function ManualEntry({ onCode }: { onCode(code: string): void }) {
  const [text, setText] = useState('');
  const submit = () => {
    const code = text.trim();
    if (code !== '') onCode(code);
  };
  return (
    <form
      className="flex items-end gap-2"
      onSubmit={(e) => {
        e.preventDefault();
        submit();
      }}
    >
      <label className="flex flex-1 flex-col gap-1 text-sm text-slate-700">
        Code-barres
        <input
          value={text}
          onChange={(e) => setText(e.target.value)}
          placeholder="Saisir le code"
          className="rounded-lg border border-slate-200 px-3 py-1.5 outline-none focus:border-sky-400"
        />
      </label>
      <button
        type="submit"
        className="rounded-lg bg-sky-600 px-3 py-1.5 text-sm font-semibold text-white hover:bg-sky-700"
      >
        Ajouter
      </button>
    </form>
  );
}
