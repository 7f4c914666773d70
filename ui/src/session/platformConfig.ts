// Where the platform lives. Fixed at build time (scripts/build fills the VITE_ variables from
// scripts/platform.env); without them the app talks to the simulator on loopback.

export interface LoginParams {
  appUrl: string;
  apiUrl: string;
  clientId: string;
  redirectUri: string;
  scope: string;
}

export const DEFAULT_PLATFORM_URL = 'http://127.0.0.1:3110';
export const DEFAULT_CLIENT_ID = 'orbeka-desktop-demo';
export const REDIRECT_URI = 'http://localhost:8462/callback';
export const SCOPE = 'openid profile email company';

export interface PlatformEnv {
  VITE_ORBEKA_APP_URL?: string;
  VITE_ORBEKA_API_URL?: string;
  VITE_ORBEKA_CLIENT_ID?: string;
}

function withoutTrailingSlashes(url: string): string {
  return url.replace(/\/+$/, '');
}

export function buildPlatformConfig(env: PlatformEnv): LoginParams {
  return {
    appUrl: withoutTrailingSlashes(env.VITE_ORBEKA_APP_URL || DEFAULT_PLATFORM_URL),
    apiUrl: withoutTrailingSlashes(env.VITE_ORBEKA_API_URL || DEFAULT_PLATFORM_URL),
    clientId: env.VITE_ORBEKA_CLIENT_ID || DEFAULT_CLIENT_ID,
    redirectUri: REDIRECT_URI,
    scope: SCOPE,
  };
}

export const platformConfig: Readonly<LoginParams> = Object.freeze(
  buildPlatformConfig(import.meta.env as PlatformEnv),
);

// Scheme, host and port of the platform web app: the only sender the back office listens to.
export function platformOrigin(appUrl: string = platformConfig.appUrl): string {
  return new URL(appUrl).origin;
}
