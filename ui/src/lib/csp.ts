// Scripts come only from the packaged UI; frames show only the platform's web app.
// `asset:` is the host's media-cache scheme; `orbeka:` is the scheme the UI itself is served from.
export function contentSecurityPolicy(appUrl: string): string {
  const origin = new URL(appUrl).origin;
  const frames = new Set([origin]);
  const host = new URL(appUrl).hostname;
  if (host !== '127.0.0.1' && host !== 'localhost') {
    const domain = host.split('.').slice(-2).join('.');
    frames.add(`https://${domain}`);
    frames.add(`https://*.${domain}`);
  }
  return [
    "default-src 'self' orbeka: http://orbeka.localhost",
    "script-src 'self'",
    "style-src 'self' 'unsafe-inline'",
    "img-src 'self' data: https: asset: http://asset.localhost",
    "connect-src 'self' orbeka: http://orbeka.localhost http: https: ws: wss:",
    `frame-src ${[...frames].join(' ')}`,
  ].join('; ');
}
