// The route table and its sign-in guard, as one pure function of the path.

export interface BackOfficePage {
  path: string;
  title: string;
}

// The path is both the application's route and the page's path inside the platform web app.
export const BACK_OFFICE_PAGES: readonly BackOfficePage[] = [
  { path: '/dashboard', title: 'Tableau de bord' },
  { path: '/analytics', title: 'Statistiques' },
  { path: '/orders', title: 'Commandes' },
  { path: '/customers', title: 'Clients' },
  { path: '/inbox', title: 'Boîte de réception' },
  { path: '/marketing', title: 'Marketing' },
  { path: '/products', title: 'Produits' },
  { path: '/stocks', title: 'Inventaire & Stock' },
  { path: '/bills', title: 'Dépenses' },
  { path: '/accounting', title: 'Comptabilité' },
  { path: '/settings', title: 'Paramètres' },
  { path: '/profile', title: 'Mon compte' },
];

export function backOfficePage(path: string): BackOfficePage | null {
  return BACK_OFFICE_PAGES.find((page) => page.path === path) ?? null;
}

export type RouteOutcome =
  | { kind: 'redirect'; to: string }
  | { kind: 'login' }
  | { kind: 'pos' }
  // The route renders nothing itself; the embedded back office, kept alive beside the
  // routes, shows the page.
  | { kind: 'backOffice' };

export function resolveRoute(path: string, signedIn: boolean): RouteOutcome {
  if (path === '/login') return signedIn ? { kind: 'redirect', to: '/' } : { kind: 'login' };
  if (path === '/') return { kind: 'redirect', to: signedIn ? '/dashboard' : '/login' };
  const known = path === '/pos' || backOfficePage(path) !== null;
  if (!known) return { kind: 'redirect', to: '/' };
  if (!signedIn) return { kind: 'redirect', to: '/login' };
  return path === '/pos' ? { kind: 'pos' } : { kind: 'backOffice' };
}
