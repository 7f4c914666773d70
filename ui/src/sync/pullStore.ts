// The pull side of the sync store: per-company cursors and the application of pulled pages.
import type { LocalDatabase, SqlStatement } from '../data';
import { defaultContext, syncHandlers, type SyncHandlerRegistry } from './handlers';
import type { SyncChange } from './transport';

export type CompanyIdGetter = () => string | null | undefined;

export interface PullStore {
  getCursor(entity: string): Promise<string | null>;
  setCursor(entity: string, cursor: string | null): Promise<void>;
  applyChanges(entity: string, changes: SyncChange[]): Promise<void>;
  // The page's changes and its cursor in one transaction: a failure leaves both as they were,
  // so the page is pulled again from the old cursor.
  applyPage(entity: string, changes: SyncChange[], nextCursor: string | null): Promise<void>;
}

const GET_CURSOR = 'SELECT cursor FROM _sync_state WHERE company_id = ? AND entity = ?';
const SET_CURSOR =
  'INSERT INTO _sync_state (company_id, entity, cursor) VALUES (?, ?, ?) ' +
  'ON CONFLICT (company_id, entity) DO UPDATE SET cursor = excluded.cursor';

export function createPullStore(
  db: LocalDatabase,
  getCompanyId: CompanyIdGetter,
  handlers: SyncHandlerRegistry = syncHandlers,
): PullStore {
  // Read afresh at every use; cursors of no company live under ''.
  const companyKey = () => getCompanyId() || '';

  const handlerStatements = (entity: string, changes: SyncChange[]): SqlStatement[] => {
    const handler = handlers.find(entity);
    if (!handler) throw new Error(`No sync handler for entity: ${entity}`);
    return handler.statements(changes, defaultContext());
  };
  const cursorStatement = (entity: string, cursor: string | null): SqlStatement => ({
    query: SET_CURSOR,
    values: [companyKey(), entity, cursor],
  });

  return {
    async getCursor(entity) {
      const rows = await db.select<{ cursor: string | null }>(GET_CURSOR, [companyKey(), entity]);
      return rows[0]?.cursor ?? null;
    },
    async setCursor(entity, cursor) {
      const { query, values } = cursorStatement(entity, cursor);
      await db.execute(query, values);
    },
    async applyChanges(entity, changes) {
      const statements = handlerStatements(entity, changes);
      if (statements.length > 0) await db.batch(statements);
    },
    async applyPage(entity, changes, nextCursor) {
      await db.batch([...handlerStatements(entity, changes), cursorStatement(entity, nextCursor)]);
    },
  };
}
