// The address and the two messages shared with the platform web app in the frame.

export const EMBED_NAVIGATE = 'orbeka:embed:navigate';
export const EMBED_SOURCE = 'orbeka-embed';
export const SESSION_LOST = 'Session introuvable — reconnectez-vous.';

export function frameAddress(
  appUrl: string,
  path: string,
  accessToken: string,
  companyId: string,
): string {
  const url = new URL(path, appUrl);
  url.search = '';
  url.searchParams.append('shell', 'embedded');
  url.searchParams.append('token', accessToken);
  url.searchParams.append('company_id', companyId);
  return url.toString();
}

export function navigateMessage(path: string) {
  return { type: EMBED_NAVIGATE, path };
}

export interface PageMessage {
  path?: string;
  title?: string;
  subtitle?: string;
}

// Only the framed page itself, served from the platform origin, may steer the header.
export function readPageMessage(
  event: Pick<MessageEvent, 'origin' | 'source' | 'data'>,
  platformOrigin: string,
  frameWindow: Window | null,
): PageMessage | null {
  if (event.origin !== platformOrigin) return null;
  if (!frameWindow || event.source !== frameWindow) return null;
  const data: unknown = event.data;
  if (!data || typeof data !== 'object') return null;
  const message = data as Record<string, unknown>;
  if (message.source !== EMBED_SOURCE || message.type !== 'page') return null;
  const text = (value: unknown) => (typeof value === 'string' ? value : undefined);
  return { path: text(message.path), title: text(message.title), subtitle: text(message.subtitle) };
}
