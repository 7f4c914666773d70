import { beforeEach, describe, expect, it } from 'vitest';
import { setupSqlTwin } from '../../data/testing/setupSqlTwin';
import { hasPermission, loadTillSettings, permissionsFromRow, tillFlags } from './tillSettings';

describe('hasPermission', () => {
  const cash = ['cash_registers.view', 'cash_registers.open', 'cash_registers.close'];
  it.each([
    ['no list (an owner)', null, [...cash, 'customers.create'], []],
    ['the wildcard', ['*'], [...cash, 'customers.create'], []],
    ['the module wildcard', ['cash_registers.*'], cash, ['customers.create']],
    ['one action', ['cash_registers.view'], ['cash_registers.view'], ['cash_registers.open']],
    ['an empty list', [], [], [...cash, 'customers.create']],
    ['a module of another name', ['cash.*', 'customers'], [], [...cash, 'customers.create']],
  ])('%s', (_label, list, granted, refused) => {
    for (const p of granted) expect(hasPermission(list, p), p).toBe(true);
    for (const p of refused) expect(hasPermission(list, p), p).toBe(false);
  });
});

describe('permissionsFromRow', () => {
  it.each([
    ['a synced user without a list gets everything', { permissions: null }, null],
    ['no user row yet gets nothing', undefined, []],
    ['unreadable text gets nothing', { permissions: '["cash_registers.*"' }, []],
    ['an object instead of a list gets nothing', { permissions: '{"a":1}' }, []],
    ['a list keeps its texts', { permissions: '["a.b", 7, null, {"x":1}]' }, ['a.b', '7']],
  ])('%s', (_label, row, expected) => {
    expect(permissionsFromRow(row)).toEqual(expected);
  });
});

describe('tillFlags', () => {
  it.each([
    ['the dotted key', { 'cash_control.enabled': true }, true],
    ['a nested object only', { cash_control: { enabled: true } }, false],
    ['a true-looking text', { 'cash_control.enabled': 'true' }, false],
  ])('cash control from %s', (_label, settings, expected) => {
    expect(tillFlags({ variables: null, settings, permissions: null }).cashControlEnabled).toBe(
      expected,
    );
  });

  it('reads the order flags, the QR code on unless exactly false', () => {
    const flags = (order: unknown) =>
      tillFlags({ variables: { order }, settings: null, permissions: null });
    expect(flags(undefined)).toEqual({
      allowNegativeStock: false,
      showQrCodeOnInvoice: true,
      autoAssignProfessional: false,
      cashControlEnabled: false,
    });
    expect(
      flags({
        allow_negative_stocks: true,
        show_qrcode_on_invoice: false,
        allow_automaticaly_assign_professional: true,
        allow_service_hours_overflow: true,
      }),
    ).toEqual({
      allowNegativeStock: true,
      showQrCodeOnInvoice: false,
      autoAssignProfessional: true,
      cashControlEnabled: false,
    });
    expect(flags({ allow_automaticaly_assign_professional: true }).autoAssignProfessional).toBe(
      false,
    );
  });
});

describe('loadTillSettings', () => {
  const { twin, db } = setupSqlTwin();
  beforeEach(() => {
    twin.db
      .prepare('INSERT INTO companies (id, variables, settings) VALUES (?, ?, ?)')
      .run('c1', '{"order":{"allow_negative_stocks":true}}', '[1,2]');
    const user = twin.db.prepare(
      'INSERT INTO users (id, company_id, permissions) VALUES (?, ?, ?)',
    );
    user.run('owner', 'c1', null);
    user.run('cashier', 'c1', '["customers.create"]');
  });

  it.each([
    ['owner', null],
    ['cashier', ['customers.create']],
    ['not-synced-yet', []],
    [null, []],
  ])('reads the company and the permissions of %s', async (userId, permissions) => {
    expect(await loadTillSettings(db, 'c1', userId)).toEqual({
      variables: { order: { allow_negative_stocks: true } },
      settings: null,
      permissions,
    });
  });
});
