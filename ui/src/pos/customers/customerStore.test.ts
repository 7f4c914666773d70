import { describe, expect, it } from 'vitest';
import type { AdminRequestOptions } from '../../lib/adminRequest';
import { setupSqlTwin } from '../../data/testing/setupSqlTwin';
import { createCustomer, rememberCustomers, searchRemoteCustomers } from './customerStore';

const { twin, db } = setupSqlTwin();

const all = (sql: string) => twin.db.prepare(sql).all();

describe('createCustomer', () => {
  it('writes a pending row and its pending create operation, without any network', async () => {
    const made = await createCustomer(
      db,
      'cmp_1',
      { name: ' Awa ', email: ' ', phone: ' 699 ' },
      1000,
    );
    expect(made).toEqual({
      id: expect.stringMatching(/^[0-9A-HJKMNP-TV-Z]{26}$/),
      name: 'Awa',
      email: null,
      phone: '699',
    });
    expect(made.id.slice(0, 10)).toBe('00000000Z8');
    expect(
      all(
        'SELECT id, company_id, name, email, phone, type, created_at, _sync_status, _deleted FROM customers',
      ),
    ).toEqual([
      {
        id: made.id,
        company_id: 'cmp_1',
        name: 'Awa',
        email: null,
        phone: '699',
        type: 'individual',
        created_at: 1000,
        _sync_status: 'pending',
        _deleted: 0,
      },
    ]);
    const ops = all(
      'SELECT entity, entity_id, op_type, base_version, payload, created_at, status, company_id FROM _outbox',
    ) as Record<string, unknown>[];
    expect(ops).toEqual([
      expect.objectContaining({
        entity: 'customers',
        entity_id: made.id,
        op_type: 'create',
        base_version: null,
        created_at: 1000,
        status: 'pending',
        company_id: 'cmp_1',
      }),
    ]);
    expect(JSON.parse(String(ops[0].payload))).toEqual({
      id: made.id,
      company_id: 'cmp_1',
      name: 'Awa',
      email: null,
      phone: '699',
      type: 'individual',
    });
  });

  it('leaves neither the row nor the operation when one of the two cannot be written', async () => {
    twin.db.exec(
      "CREATE TRIGGER no_outbox BEFORE INSERT ON _outbox BEGIN SELECT RAISE(ABORT, 'disque plein'); END",
    );
    await expect(
      createCustomer(db, 'cmp_1', { name: 'Awa', email: '', phone: '' }),
    ).rejects.toMatch(/disque plein/);
    expect(all('SELECT id FROM customers')).toEqual([]);
  });
});

describe('rememberCustomers', () => {
  it('stores new customers as synced and leaves a stored one untouched', async () => {
    twin.db
      .prepare(
        "INSERT INTO customers (id, company_id, name, _sync_status, _deleted) VALUES ('c1', 'cmp_1', 'Local', 'pending', 0)",
      )
      .run();
    await rememberCustomers(
      db,
      'cmp_1',
      [
        { id: 'c1', name: 'Remote', email: null, phone: null },
        {
          id: 'c2',
          name: 'Ndolo SARL',
          email: 'a@b.cm',
          phone: null,
          firstName: 'Awa',
          lastName: null,
          companyName: 'Ndolo SARL',
          type: 'company',
        },
      ],
      42,
    );
    expect(
      all(
        'SELECT id, name, first_name, company_name, email, type, created_at, _server_updated_at, _local_updated_at, _sync_status FROM customers ORDER BY id',
      ),
    ).toEqual([
      {
        id: 'c1',
        name: 'Local',
        first_name: null,
        company_name: null,
        email: null,
        type: null,
        created_at: null,
        _server_updated_at: null,
        _local_updated_at: null,
        _sync_status: 'pending',
      },
      {
        id: 'c2',
        name: 'Ndolo SARL',
        first_name: 'Awa',
        company_name: 'Ndolo SARL',
        email: 'a@b.cm',
        type: 'company',
        created_at: 42,
        _server_updated_at: 42,
        _local_updated_at: 42,
        _sync_status: 'synced',
      },
    ]);
  });
});

describe('searchRemoteCustomers', () => {
  it('asks the first page sorted by name and maps what it finds', async () => {
    const seen: [string, AdminRequestOptions | undefined][] = [];
    const found = await searchRemoteCustomers(async (path, options) => {
      seen.push([path, options]);
      return {
        data: [{ id: 7, first_name: 'Awa', last_name: 'Nkolo', email: 'awa@x.cm' }, 'junk'],
      };
    }, 'awa');
    expect(seen).toEqual([
      [
        '/customers',
        {
          query: {
            page: 1,
            per_page: 10,
            'filter[search]': 'awa',
            sort: 'last_name,first_name,phone,-orders_count',
          },
        },
      ],
    ]);
    expect(found).toEqual([
      {
        id: '7',
        name: 'Awa Nkolo',
        email: 'awa@x.cm',
        phone: null,
        firstName: 'Awa',
        lastName: 'Nkolo',
        companyName: null,
        type: null,
      },
    ]);
    expect(await searchRemoteCustomers(async () => ({}), 'x')).toEqual([]);
  });
});
