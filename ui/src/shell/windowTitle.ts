import { invoke } from '../lib/bridge';

export const APP_NAME = 'Orbeka Desktop';

export function windowTitle(version: string): string {
  return version ? `${APP_NAME} ${version}` : APP_NAME;
}

// The host's application version, or '' when it cannot be read.
export async function readAppVersion(): Promise<string> {
  try {
    const version = await invoke('app|version');
    return typeof version === 'string' ? version : '';
  } catch {
    return '';
  }
}

export async function setWindowTitle(version: string): Promise<void> {
  try {
    await invoke('window|set_title', { title: windowTitle(version) });
  } catch {
    // A title that cannot be set changes nothing for the user.
  }
}
