// Every path the UI asks of the platform, in one place. The web origin and the API base come
// from the build's settings (session/platformConfig).

/** The change feed ("/changes") and the apply endpoint ("/apply"), under the API base. */
export const SYNC_PATH = '/oauth/connect/sync';

/** The admin API (cash-register sessions, denominations, customers), under the API base. */
export const ADMIN_API_PATH = '/2023-11/admin';

// The back-office pages keep the application's own route paths (shell/routes.ts).
