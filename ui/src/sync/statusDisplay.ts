import type { SyncStatus, SyncStatusName } from './syncStatus';

export const DOT_COLORS = {
  green: '#10b981',
  amber: '#f59e0b',
  grey: '#94a3b8',
  red: '#ef4444',
} as const;

export interface BadgeView {
  label: string;
  color: string;
  // "· 3 à envoyer", or null when nothing waits.
  pending: string | null;
  tooltip: string | null;
}

const TIME_FORMAT = new Intl.DateTimeFormat('fr-FR', { hour: '2-digit', minute: '2-digit' });

const FIXED: Partial<Record<SyncStatusName, { label: string; color: string }>> = {
  syncing: { label: 'Synchronisation…', color: DOT_COLORS.amber },
  offline: { label: 'Hors ligne', color: DOT_COLORS.grey },
  unauthorized: { label: 'Reconnexion requise', color: DOT_COLORS.red },
  error: { label: 'Erreur de synchronisation', color: DOT_COLORS.amber },
};

// What the status badge shows for a record; no record yet reads as idle.
export function badgeView(record: SyncStatus | null): BadgeView {
  const fixed = record ? FIXED[record.status] : undefined;
  const lastSyncAt = record?.lastSyncAt ?? null;
  const idleLabel =
    lastSyncAt === null ? 'En attente' : `À jour · ${TIME_FORMAT.format(new Date(lastSyncAt))}`;
  const pendingCount = record?.pendingCount ?? 0;
  return {
    label: fixed?.label ?? idleLabel,
    color: fixed?.color ?? DOT_COLORS.green,
    pending: pendingCount > 0 ? `· ${pendingCount} à envoyer` : null,
    tooltip: record?.lastError || null,
  };
}

export interface NetworkView {
  label: string;
  tooltip: string;
  color: string;
}

export function networkView(online: boolean): NetworkView {
  return online
    ? { label: 'En ligne', tooltip: 'Connecté à Internet', color: DOT_COLORS.green }
    : { label: 'Hors ligne', tooltip: 'Mode hors-ligne', color: DOT_COLORS.amber };
}
