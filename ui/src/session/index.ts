export {
  buildPlatformConfig,
  platformConfig,
  platformOrigin,
  type LoginParams,
  type PlatformEnv,
} from './platformConfig';
export {
  companyIdOf,
  companyNameOf,
  createSessionStore,
  INITIAL_SESSION_STATE,
  type SessionCompany,
  type SessionState,
  type SessionStatus,
  type SessionStore,
  type SessionUser,
} from './sessionStore';
export {
  createSession,
  getAccessToken,
  getEmbedToken,
  type EmbedToken,
  type Session,
  type SessionOptions,
} from './session';
export { SessionProvider, useAnalytics, useSession, useSessionState } from './SessionProvider';
export {
  bindAnalyticsIdentity,
  createAnalytics,
  defaultAnalyticsLoader,
  type Analytics,
  type AnalyticsClient,
  type AnalyticsClients,
  type AnalyticsProperties,
  type LoadAnalyticsClients,
  type ReplayClient,
} from './analytics';
