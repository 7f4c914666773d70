// Scripts come only from the packaged UI; frames show only the platform's web app and the
// origins the build names. `asset:` is the host's media-cache scheme; `orbeka:` is the scheme
// the UI itself is served from.
export function contentSecurityPolicy(
  appUrl: string,
  frameOrigins: readonly string[] = [],
): string {
  const frames = new Set([new URL(appUrl).origin, ...frameOrigins.map(checkedFrameOrigin)]);
  return [
    "default-src 'self' orbeka: http://orbeka.localhost",
    // The camera scanner's decoder is WebAssembly: compiling it is allowed, eval() of text is not.
    "script-src 'self' 'wasm-unsafe-eval'",
    "style-src 'self' 'unsafe-inline'",
    "img-src 'self' data: https: asset: http://asset.localhost",
    "connect-src 'self' orbeka: http://orbeka.localhost http: https: ws: wss:",
    `frame-src ${[...frames].join(' ')}`,
    // The UI sets no base address and submits no form: neither may send it anywhere else.
    "base-uri 'none'",
    "form-action 'none'",
  ].join('; ');
}

// The build setting ORBEKA_FRAME_ORIGINS: origins separated by spaces or commas.
export function parseFrameOrigins(setting: string | undefined): string[] {
  return (setting ?? '').split(/[\s,]+/).filter((origin) => origin !== '');
}

const LOOPBACK_HOSTS = new Set(['127.0.0.1', 'localhost', '[::1]']);

// Exact origins only: a wildcard or a bare domain would let whole families of sites into the
// frame, and the build fails rather than widen the policy by accident.
function checkedFrameOrigin(origin: string): string {
  let url: URL | null = null;
  try {
    url = new URL(origin);
  } catch {
    url = null;
  }
  const secure =
    url?.protocol === 'https:' || (url?.protocol === 'http:' && LOOPBACK_HOSTS.has(url.hostname));
  if (!url || !secure || url.origin !== origin || origin.includes('*'))
    throw new Error(
      `ORBEKA_FRAME_ORIGINS: "${origin}" is not an exact https origin (scheme://host[:port])`,
    );
  return origin;
}
