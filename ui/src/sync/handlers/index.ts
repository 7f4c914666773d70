import type { SyncHandler } from './handler';
import { ordersHandler } from './orders';
import { productsHandler } from './products';
import {
  collectionsHandler,
  companiesHandler,
  customersHandler,
  discountsHandler,
  shopsHandler,
  taxesHandler,
  treasuryAccountsHandler,
  usersHandler,
} from './reference';

export interface SyncHandlerRegistry {
  // Entity names in pull order.
  entities: readonly string[];
  find(entity: string): SyncHandler | undefined;
}

// Pull order: what a row refers to comes before it (companies, then users and shops, …,
// products before the orders that sell them).
const HANDLERS: SyncHandler[] = [
  companiesHandler,
  usersHandler,
  shopsHandler,
  treasuryAccountsHandler,
  taxesHandler,
  discountsHandler,
  collectionsHandler,
  productsHandler,
  customersHandler,
  ordersHandler,
];

export const syncHandlers: SyncHandlerRegistry = {
  entities: HANDLERS.map((h) => h.entity),
  find: (entity) => HANDLERS.find((h) => h.entity === entity),
};

export { defaultContext, type ApplyContext, type SyncHandler } from './handler';
export {
  collectionsHandler,
  companiesHandler,
  customersHandler,
  discountsHandler,
  ordersHandler,
  productsHandler,
  shopsHandler,
  taxesHandler,
  treasuryAccountsHandler,
  usersHandler,
};
