import { useState } from 'react';
import type { BookedProfessional, CatalogueItem } from '../types';
import { Button, DialogFrame } from '../../lib/ui';
import type { LineCandidate } from './lines';
import { bookedLine, defaultServiceStart } from './professionals';

export interface ProfessionalDialogProps {
  // The service being booked; null keeps the dialog closed.
  item: CatalogueItem | null;
  onConfirm(line: LineCandidate): void;
  onCancel(): void;
  now?: () => Date;
}

function describe(item: CatalogueItem | null): string {
  let text = "Choisissez le professionnel qui réalisera la prestation et l'heure de début.";
  const service = item?.service;
  if (service?.durationMinutes) text += ` Durée : ${service.durationMinutes} min.`;
  if (service?.bufferMinutes) text += ` Battement : ${service.bufferMinutes} min.`;
  return text;
}

export function ProfessionalDialog({
  item,
  onConfirm,
  onCancel,
  now = () => new Date(),
}: ProfessionalDialogProps) {
  return (
    <DialogFrame
      open={item !== null}
      onClose={onCancel}
      title={item?.title ?? ''}
      description={describe(item)}
    >
      {item && (
        <BookingForm
          key={item.id}
          item={item}
          onConfirm={onConfirm}
          onCancel={onCancel}
          now={now}
        />
      )}
    </DialogFrame>
  );
}

function BookingForm({
  item,
  onConfirm,
  onCancel,
  now,
}: {
  item: CatalogueItem;
  onConfirm(line: LineCandidate): void;
  onCancel(): void;
  now: () => Date;
}) {
  const professionals = item.service?.professionals ?? [];
  const [checked, setChecked] = useState<Set<string>>(() => new Set());
  // A row unchecked and checked again keeps the time it had.
  const [starts, setStarts] = useState<Record<string, string>>({});

  const toggle = (id: string) => {
    const next = new Set(checked);
    if (next.has(id)) next.delete(id);
    else {
      next.add(id);
      if (!(id in starts)) setStarts((s) => ({ ...s, [id]: defaultServiceStart(now()) }));
    }
    setChecked(next);
  };

  const confirm = () => {
    const booked: BookedProfessional[] = professionals
      .filter((p) => checked.has(p.id))
      .map((p) => ({ userId: p.id, label: p.name, startDatetime: starts[p.id] || null }));
    onConfirm(bookedLine(item, booked));
  };

  return (
    <form
      className="flex flex-col gap-2"
      onSubmit={(event) => {
        event.preventDefault();
        if (checked.size > 0) confirm();
      }}
    >
      {professionals.length === 0 && (
        <p className="text-sm text-slate-600">Aucun professionnel assigné à ce service.</p>
      )}
      {professionals.map((professional) => (
        <div key={professional.id} className="rounded-lg border border-slate-200 px-3 py-2">
          <label className="flex min-h-9 cursor-pointer items-center gap-3">
            <input
              type="checkbox"
              checked={checked.has(professional.id)}
              onChange={() => toggle(professional.id)}
            />
            <span>{professional.name}</span>
          </label>
          {checked.has(professional.id) && (
            <label className="mt-2 flex flex-col gap-1 text-sm text-slate-700">
              Début de la prestation
              <input
                type="datetime-local"
                className="min-h-10 rounded-md border border-slate-300 px-2"
                value={starts[professional.id] ?? ''}
                onChange={(event) =>
                  setStarts((s) => ({ ...s, [professional.id]: event.target.value }))
                }
              />
            </label>
          )}
        </div>
      ))}
      <div className="mt-2 flex justify-end gap-2">
        <Button onClick={onCancel}>Annuler</Button>
        <Button variant="primary" type="submit" disabled={checked.size === 0}>
          Ajouter au panier
        </Button>
      </div>
    </form>
  );
}
