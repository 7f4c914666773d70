import { beforeEach, describe, expect, it } from 'vitest';
import { installBridge } from '../lib/bridge';
import { createBridgeTwin, type BridgeTwin } from '../lib/testing/bridgeTwin';
import { buildPlatformConfig, type LoginParams } from './platformConfig';
import { createSession, type Session } from './session';
import { createSessionStore } from './sessionStore';
import { createAnalytics } from './analytics';

const config: LoginParams = {
  appUrl: 'https://app.orbeka.test',
  apiUrl: 'https://api.orbeka.test',
  clientId: '6f0c2a5e-1111-4222-8333-944455556666',
  redirectUri: 'http://localhost:8462/callback',
  scope: 'openid profile email company',
};
const profile = { id: 7, sub: 'u-7', name: 'Awa Diop', company: { id: 'c-1', name: 'Boutique' } };

let bridge: BridgeTwin;
let session: Session;

beforeEach(() => {
  bridge = createBridgeTwin();
  installBridge(bridge);
  const store = createSessionStore();
  session = createSession({
    store,
    config,
    analytics: createAnalytics(() => Promise.reject('no analytics in tests')),
  });
});

const state = () => session.store.getState();

describe('platform configuration', () => {
  it.each([
    [
      {},
      {
        appUrl: 'http://127.0.0.1:3110',
        apiUrl: 'http://127.0.0.1:3110',
        clientId: 'orbeka-desktop-demo',
      },
    ],
    [
      {
        VITE_ORBEKA_APP_URL: 'https://app.orbeka.test/',
        VITE_ORBEKA_API_URL: 'https://api.orbeka.test//',
        VITE_ORBEKA_CLIENT_ID: 'abc',
      },
      { appUrl: 'https://app.orbeka.test', apiUrl: 'https://api.orbeka.test', clientId: 'abc' },
    ],
  ])('builds the login parameters from %o', (env, expected) => {
    expect(buildPlatformConfig(env)).toEqual({
      ...expected,
      redirectUri: 'http://localhost:8462/callback',
      scope: 'openid profile email company',
    });
  });
});

describe('restoreSession', () => {
  it.each([
    [
      'a profile (also what an offline host returns)',
      () => profile,
      'authenticated',
      profile,
      null,
    ],
    ['null', () => null, 'anonymous', null, 'ancienne erreur'],
    [
      'a failure',
      () => {
        throw 'Lecture de session impossible: trousseau verrouillé';
      },
      'anonymous',
      null,
      'ancienne erreur',
    ],
  ])('settles on %s', async (_, answer, status, user, error) => {
    session.store.setError('ancienne erreur');
    bridge.handle('auth_restore', answer);
    await session.restoreSession();
    expect(state()).toEqual({ status, user, error });
    expect(bridge.calls).toEqual([{ name: 'auth_restore', args: { apiUrl: config.apiUrl } }]);
  });
});

describe('signIn', () => {
  it('hands the five login parameters to the host and keeps the profile', async () => {
    bridge.handle('auth_login', () => profile);
    await session.signIn();
    expect(bridge.calls).toEqual([{ name: 'auth_login', args: { params: config } }]);
    expect(state()).toEqual({ status: 'authenticated', user: profile, error: null });
  });

  it('signs in without a user when the host could not fetch the profile', async () => {
    bridge.handle('auth_login', () => null);
    await session.signIn();
    expect(state()).toEqual({ status: 'authenticated', user: null, error: null });
    expect(session.getCompanyId()).toBeNull();
  });

  it('keeps the host message, stays anonymous and passes the failure on', async () => {
    session.store.setAnonymous();
    bridge.handle('auth_login', () => {
      throw 'Autorisation refusée: access_denied';
    });
    await expect(session.signIn()).rejects.toBe('Autorisation refusée: access_denied');
    expect(state()).toEqual({
      status: 'anonymous',
      user: null,
      error: 'Autorisation refusée: access_denied',
    });
  });

  it('clears the previous error as soon as a new sign-in starts', async () => {
    session.store.setAnonymous();
    session.store.setError('La connexion a expiré. Réessayez.');
    let finish!: (v: unknown) => void;
    bridge.handle('auth_login', () => new Promise((resolve) => (finish = resolve)));
    const running = session.signIn();
    expect(state()).toEqual({ status: 'anonymous', user: null, error: null });
    finish(profile);
    await running;
    expect(state().status).toBe('authenticated');
  });
});

describe('signOut', () => {
  it.each([
    ['succeeds', () => null, undefined],
    [
      'fails',
      () => {
        throw 'Suppression de session impossible: refus';
      },
      'Suppression de session impossible: refus',
    ],
  ])('ends anonymous when the host %s, then passes any failure on', async (_, answer, failure) => {
    session.store.setAuthenticated(profile);
    bridge.handle('auth_logout', answer);
    const outcome = await session.signOut().then(
      () => undefined,
      (e: unknown) => ({ failure: e, statusThen: state().status }),
    );
    expect(outcome).toEqual(failure ? { failure, statusThen: 'anonymous' } : undefined);
    expect(state()).toEqual({ status: 'anonymous', user: null, error: null });
  });
});

describe('tokens and company', () => {
  it('reads the company id afresh from the current user', () => {
    expect(session.getCompanyId()).toBeNull();
    const cases: [unknown, string | null][] = [
      [{ id: 1 }, null],
      [{ id: 1, company: null }, null],
      [{ id: 1, company: { name: 'Sans id' } }, null],
      [{ id: 1, company: { id: '' } }, null],
      [{ id: 1, company: { id: 'c-9' } }, 'c-9'],
    ];
    for (const [user, expected] of cases) {
      session.store.setAuthenticated(user as never);
      expect(session.getCompanyId()).toBe(expected);
    }
    session.store.setAnonymous();
    expect(session.getCompanyId()).toBeNull();
  });

  it('passes the host answers and failures of the token commands through', async () => {
    bridge.handle('auth_access_token', () => 'tok-1');
    bridge.handle('auth_embed_token', () => ({ accessToken: 'emb', companyId: 'c-1' }));
    await expect(session.getAccessToken()).resolves.toBe('tok-1');
    await expect(session.getEmbedToken()).resolves.toEqual({
      accessToken: 'emb',
      companyId: 'c-1',
    });
    expect(bridge.calls.at(-1)).toEqual({
      name: 'auth_embed_token',
      args: { apiUrl: config.apiUrl },
    });
    bridge.handle('auth_embed_token', () => {
      throw 'Session introuvable — reconnectez-vous.';
    });
    await expect(session.getEmbedToken()).rejects.toBe('Session introuvable — reconnectez-vous.');
  });
});
