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

// A failed update must never disturb the shop: failures read as "nothing to offer" and
// "not installed".
export async function findUpdate(): Promise<AvailableUpdate | null> {
  try {
    return await checkForUpdate();
  } catch {
    return null;
  }
}

export async function installUpdate(update: AvailableUpdate): Promise<boolean> {
  try {
    await downloadAndInstall(update);
    return true;
  } catch {
    return false;
  }
}
