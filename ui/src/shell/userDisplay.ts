import type { SessionUser } from '../session';

function nonEmpty(value: unknown): string | null {
  return typeof value === 'string' && value.trim() !== '' ? value : null;
}

export function displayName(user: SessionUser | null): string {
  return nonEmpty(user?.name) ?? nonEmpty(user?.email) ?? 'Utilisateur';
}

export function displayEmail(user: SessionUser | null): string {
  return nonEmpty(user?.email) ?? '';
}

// First letter of each of the first two words, upper case: "awa diop ndiaye" → "AD".
export function initials(name: string): string {
  return name
    .trim()
    .split(/\s+/)
    .slice(0, 2)
    .map((word) => Array.from(word)[0] ?? '')
    .join('')
    .toUpperCase();
}

export function companyDisplayName(user: SessionUser | null): string {
  const company = user?.company;
  return (company && typeof company === 'object' && nonEmpty(company.name)) || 'Orbeka';
}
