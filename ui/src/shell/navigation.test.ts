import { describe, expect, it } from 'vitest';
import { breadcrumbItems } from './breadcrumb';
import { resolveRoute } from './routes';
import { isEntryActive, SIDEBAR_ENTRIES, SIDEBAR_SECTIONS } from './sidebar';
import { displayName, initials } from './userDisplay';
import { windowTitle } from './windowTitle';

describe('route table', () => {
  it.each([
    ['/login', true, { kind: 'redirect', to: '/' }],
    ['/login', false, { kind: 'login' }],
    ['/', true, { kind: 'redirect', to: '/dashboard' }],
    ['/', false, { kind: 'redirect', to: '/login' }],
    ['/pos', true, { kind: 'pos' }],
    ['/pos', false, { kind: 'redirect', to: '/login' }],
    ['/dashboard', true, { kind: 'backOffice' }],
    ['/profile', true, { kind: 'backOffice' }],
    ['/stocks', false, { kind: 'redirect', to: '/login' }],
    ['/orders/123', true, { kind: 'redirect', to: '/' }],
    ['/nowhere', true, { kind: 'redirect', to: '/' }],
    ['/nowhere', false, { kind: 'redirect', to: '/' }],
    ['/pos/', true, { kind: 'redirect', to: '/' }],
  ])('%s, signed in %s → %o', (path, signedIn, outcome) => {
    expect(resolveRoute(path, signedIn)).toEqual(outcome);
  });
});

describe('sidebar', () => {
  it('lists six sections and fourteen entries, each in a known section', () => {
    expect(SIDEBAR_SECTIONS.map((s) => s.title)).toEqual([
      'Accueil',
      'Ventes',
      'Communication',
      'Catalogue',
      'Finances',
      'Avancé',
    ]);
    expect(SIDEBAR_ENTRIES).toHaveLength(14);
    const keys = SIDEBAR_SECTIONS.map((s) => s.key);
    expect(SIDEBAR_ENTRIES.every((e) => keys.includes(e.section))).toBe(true);
  });

  it.each([
    ['/orders', '/orders', true],
    ['/orders', '/orders/42', true],
    ['/orders', '/customers', false],
    ['/dashboard', '/', false],
    ['/', '/', true],
    ['/', '/orders', false],
    [null, '/', false],
  ])('entry %s on %s is active: %s', (route, path, active) => {
    expect(isEntryActive(route, path)).toBe(active);
  });
});

describe('breadcrumb', () => {
  it.each([
    ['/', []],
    ['/orders', [{ label: 'Orders', to: null }]],
    [
      '/settings/tax-rates/new',
      [
        { label: 'Settings', to: '/settings' },
        { label: 'Tax Rates', to: '/settings/tax-rates' },
        { label: 'New', to: null },
      ],
    ],
  ])('%s', (path, items) => {
    expect(breadcrumbItems(path)).toEqual(items);
  });
});

describe('user display', () => {
  it.each([
    [{ name: 'Awa Diop', email: 'awa@x.test' }, 'Awa Diop'],
    [{ name: '', email: 'awa@x.test' }, 'awa@x.test'],
    [{ email: 'awa@x.test' }, 'awa@x.test'],
    [{}, 'Utilisateur'],
    [null, 'Utilisateur'],
  ])('display name of %o is %s', (user, name) => {
    expect(displayName(user)).toBe(name);
  });

  it.each([
    ['Awa Diop', 'AD'],
    ['awa diop ndiaye', 'AD'],
    ['  élodie   martin ', 'ÉM'],
    ['Utilisateur', 'U'],
    ['awa@x.test', 'A'],
  ])('initials of %s are %s', (name, expected) => {
    expect(initials(name)).toBe(expected);
  });
});

describe('window title', () => {
  it.each([
    ['1.4.2', 'Orbeka Desktop 1.4.2'],
    ['', 'Orbeka Desktop'],
  ])('with version %j reads %s', (version, title) => {
    expect(windowTitle(version)).toBe(title);
  });
});
