import type { SqlStatement } from '../../data/localDatabase';
import type { orderPayload, SaleRequest } from './sale';

// The till's own line for a sale, written in the sale's transaction: when and where it was
// sold, by whom, and each tax as the payload carries it. The shift report reads it; nothing
// of it is sent.
export function ledgerStatements(
  sale: SaleRequest,
  order: ReturnType<typeof orderPayload>,
  deviceCode: string,
  soldAt: number,
): SqlStatement[] {
  const reference = order.metadata.offline_reference;
  const statements: SqlStatement[] = [
    {
      query:
        'INSERT OR REPLACE INTO sale_ledger (company_id, offline_reference, shop_id, device_code, ' +
        'sold_at, cashier_id, cashier_name) VALUES (?, ?, ?, ?, ?, ?, ?)',
      values: [
        sale.companyId,
        reference,
        sale.cart.shopId,
        deviceCode,
        soldAt,
        sale.cashier?.id ?? null,
        sale.cashier?.name ?? null,
      ],
    },
  ];
  order.taxes.forEach((tax, position) => {
    statements.push({
      query:
        'INSERT OR REPLACE INTO sale_ledger_taxes (company_id, offline_reference, position, ' +
        'tax_id, name, rate, fixed_amount, is_withholding, amount) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)',
      values: [
        sale.companyId,
        reference,
        position,
        tax.id,
        tax.name,
        tax.rate ?? null,
        tax.fixed_amount ?? null,
        tax.is_withholding ? 1 : 0,
        tax.amount,
      ],
    });
  });
  return statements;
}
