import { describe, expect, it, vi } from 'vitest';
import { storedDeviceCode } from '../lib/device';
import { bindAnalyticsIdentity, createAnalytics } from './analytics';
import { createLocalAnalyticsClients } from './localAnalyticsClient';
import { createSessionStore } from './sessionStore';

const user = {
  id: 42,
  name: 'Awa Diop',
  email: 'awa@boutique.test',
  company: { id: 'c-1', name: 'Boutique Awa' },
};

let clients = createLocalAnalyticsClients();

function setUp(load = vi.fn(async () => clients)) {
  const store = createSessionStore();
  const analytics = createAnalytics(load);
  const unbind = bindAnalyticsIdentity(store, analytics, () => 'K7QX');
  return { store, analytics, load, unbind };
}
const recorded = () => clients.records.map((r) => [r.kind, r.name, r.properties]);

describe('analytics identity', () => {
  it('identifies the signed-in user, then forgets them at sign-out', async () => {
    clients = createLocalAnalyticsClients();
    const { store, analytics, load } = setUp();
    analytics.capture('pos_session_opened', { shop_id: 's1' });
    store.setAnonymous();
    expect(load).not.toHaveBeenCalled();

    store.setAuthenticated(user);
    store.setError('sans effet');
    analytics.capture('pos_session_opened', { shop_id: 's1' });
    await analytics.flush();
    expect(recorded()).toEqual([
      [
        'identify',
        '42',
        {
          email: 'awa@boutique.test',
          name: 'Awa Diop',
          company_name: 'Boutique Awa',
          company_id: 'c-1',
        },
      ],
      ['register', '', { company_id: 'c-1', app_platform: 'desktop', pos_device_code: 'K7QX' }],
      ['group', 'company:c-1', { name: 'Boutique Awa' }],
      ['replay', 'start', {}],
      ['replay', 'user', { user: 'awa@boutique.test' }],
      ['capture', 'pos_session_opened', { shop_id: 's1' }],
    ]);

    clients.records.length = 0;
    store.setAnonymous();
    analytics.capture('pos_cart_item_added', {});
    await analytics.flush();
    expect(analytics.identifiedUser()).toBeNull();
    expect(recorded()).toEqual([
      ['reset', '', {}],
      ['replay', 'stop', {}],
    ]);
  });

  it('identifies nobody for a profile without id, so usage events are dropped', async () => {
    clients = createLocalAnalyticsClients();
    const { store, analytics } = setUp();
    store.setAuthenticated({ name: 'Sans id', company: { id: 'c-1' } });
    analytics.capture('pos_checkout_started', { cart_item_count: 1 });
    await analytics.flush();
    expect(clients.records).toEqual([]);
  });

  it('reports no group without a company id and names the replay user by id without email', async () => {
    clients = createLocalAnalyticsClients();
    const { store, analytics } = setUp();
    store.setAuthenticated({ id: 'u-1' });
    await analytics.flush();
    expect(recorded()).toEqual([
      ['identify', 'u-1', { email: null, name: null, company_name: null, company_id: null }],
      ['register', '', { company_id: null, app_platform: 'desktop', pos_device_code: 'K7QX' }],
      ['replay', 'start', {}],
      ['replay', 'user', { user: 'u-1' }],
    ]);
  });

  it('stays off without breaking anything when the client cannot load or throws', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { store, analytics } = setUp(vi.fn(() => Promise.reject(new Error('bloqué'))));
    store.setAuthenticated(user);
    analytics.capture('pos_session_opened', {});
    store.setAnonymous();
    await expect(analytics.flush()).resolves.toBeUndefined();
    expect(warn).toHaveBeenCalledWith('[analytics] client failed to load: bloqué');

    clients = createLocalAnalyticsClients();
    clients.analytics.reset = () => {
      throw new Error('reset impossible');
    };
    const second = setUp();
    second.store.setAuthenticated(user);
    second.store.setAnonymous();
    await second.analytics.flush();
    expect(clients.records.at(-1)).toMatchObject({ kind: 'replay', name: 'stop' });
  });
});

describe('stored device code', () => {
  it.each([
    ['K7QX', 'K7QX'],
    ['k7qx', null],
    ['K7Q', null],
    ['K7Q1', null],
    [null, null],
  ])('reads %s as %s', (stored, expected) => {
    if (stored !== null) localStorage.setItem('posDeviceCode', stored);
    expect(storedDeviceCode()).toBe(expected);
  });
});
