import { invoke } from '../lib/bridge';

// What the updater's check reports; the installer is then asked for the update by its id.
export interface AvailableUpdate {
  id: number;
  version: string;
  [key: string]: unknown;
}

export async function checkForUpdate(): Promise<AvailableUpdate | null> {
  const update = await invoke('updater|check');
  if (!update || typeof update !== 'object') return null;
  const { id, version } = update as { id?: unknown; version?: unknown };
  return typeof id === 'number' && typeof version === 'string' && version !== ''
    ? (update as AvailableUpdate)
    : null;
}

export async function downloadAndInstall(update: AvailableUpdate): Promise<void> {
  await invoke('updater|download_and_install', { id: update.id });
}

export async function restartApp(): Promise<void> {
  await invoke('process|restart');
}

// Checks and installs without asking. The installed version, or null when there was nothing
// to install or any step failed: a failed update must never disturb the shop.
export async function installPendingUpdate(): Promise<string | null> {
  try {
    const update = await checkForUpdate();
    if (!update) return null;
    await downloadAndInstall(update);
    return update.version;
  } catch {
    return null;
  }
}
