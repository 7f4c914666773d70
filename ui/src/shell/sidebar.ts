export interface SidebarSection {
  key: string;
  title: string;
}

export type SidebarIcon =
  | 'dashboard'
  | 'analytics'
  | 'pos'
  | 'orders'
  | 'customers'
  | 'inbox'
  | 'marketing'
  | 'products'
  | 'stocks'
  | 'bills'
  | 'accounting'
  | 'settings'
  | 'profile'
  | 'logout';

export interface SidebarEntry {
  id: SidebarIcon;
  section: string;
  // null: an action rather than a page.
  route: string | null;
  label: string;
}

export const SIDEBAR_SECTIONS: readonly SidebarSection[] = [
  { key: 'home', title: 'Accueil' },
  { key: 'sales', title: 'Ventes' },
  { key: 'communication', title: 'Communication' },
  { key: 'catalog', title: 'Catalogue' },
  { key: 'finance', title: 'Finances' },
  { key: 'account', title: 'Avancé' },
];

export const SIDEBAR_ENTRIES: readonly SidebarEntry[] = [
  { id: 'dashboard', section: 'home', route: '/dashboard', label: 'Tableau de bord' },
  { id: 'analytics', section: 'home', route: '/analytics', label: 'Statistiques' },
  { id: 'pos', section: 'sales', route: '/pos', label: 'Point de vente' },
  { id: 'orders', section: 'sales', route: '/orders', label: 'Commandes' },
  { id: 'customers', section: 'sales', route: '/customers', label: 'Clients' },
  { id: 'inbox', section: 'communication', route: '/inbox', label: 'Boîte de réception' },
  { id: 'marketing', section: 'communication', route: '/marketing', label: 'Marketing' },
  { id: 'products', section: 'catalog', route: '/products', label: 'Produits' },
  { id: 'stocks', section: 'catalog', route: '/stocks', label: 'Inventaire & Stock' },
  { id: 'bills', section: 'finance', route: '/bills', label: 'Dépenses' },
  { id: 'accounting', section: 'finance', route: '/accounting', label: 'Comptabilité' },
  { id: 'settings', section: 'account', route: '/settings', label: 'Paramètres' },
  { id: 'profile', section: 'account', route: '/profile', label: 'Mon compte' },
  { id: 'logout', section: 'account', route: null, label: 'Déconnexion' },
];

// "/" would otherwise be the prefix of every path.
export function isEntryActive(route: string | null, path: string): boolean {
  if (route === null) return false;
  if (route === '/') return path === '/';
  return path.startsWith(route);
}

export const SIDEBAR_COLLAPSED_KEY = 'desktop-sidebar-collapsed';

export function readSidebarCollapsed(storage: Storage = localStorage): boolean {
  return storage.getItem(SIDEBAR_COLLAPSED_KEY) === 'true';
}

export function saveSidebarCollapsed(collapsed: boolean, storage: Storage = localStorage): void {
  storage.setItem(SIDEBAR_COLLAPSED_KEY, collapsed ? 'true' : 'false');
}
