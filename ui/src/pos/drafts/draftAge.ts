const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

// How old a draft reads on the strip.
export function draftAge(savedAt: number, now: number): string {
  const age = now - savedAt;
  if (age < MINUTE) return "à l'instant";
  if (age < HOUR) return `il y a ${Math.round(age / MINUTE)} min`;
  if (age < DAY) return `il y a ${Math.round(age / HOUR)} h`;
  return new Date(savedAt).toLocaleDateString('fr-FR');
}
