import type { BookedProfessional, CatalogueItem } from '../types';
import type { LineCandidate } from './lines';

function pad(n: number): string {
  return String(n).padStart(2, '0');
}

// The value of a local date-time field: "2026-12-15T14:30".
export function localDateTimeText(date: Date): string {
  return (
    `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}` +
    `T${pad(date.getHours())}:${pad(date.getMinutes())}`
  );
}

// The proposed start of a service: the present minute, rounded up to the next quarter hour.
export function defaultServiceStart(now: Date): string {
  const minute = new Date(now);
  minute.setSeconds(0, 0);
  // Rounded on the local clock, which is what the field shows (some zones are off by 45 min).
  minute.setMinutes(minute.getMinutes() + ((15 - (minute.getMinutes() % 15)) % 15));
  return localDateTimeText(minute);
}

// How the cart shows a booked professional: "Awa · 15/12 14:30".
export function professionalLabel(professional: BookedProfessional): string {
  const start = professional.startDatetime;
  const match = start ? /^\d{4}-(\d{2})-(\d{2})T(\d{2}):(\d{2})/.exec(start) : null;
  if (!match) return professional.label;
  const [, month, day, hour, minute] = match;
  return `${professional.label} · ${day}/${month} ${hour}:${minute}`;
}

// Booked lines never merge: each booking is its own appointment.
export function bookedLine(
  item: CatalogueItem,
  professionals: BookedProfessional[],
  randomUuid: () => string = () => crypto.randomUUID(),
): LineCandidate {
  return {
    ...item,
    id: `${item.id}::svc::${randomUuid().slice(0, 8)}`,
    professionals,
  };
}
