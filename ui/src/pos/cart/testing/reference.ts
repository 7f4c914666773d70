import type { ReferenceData } from '../../types';

// Two shops, a discount per kind (one limited to the second shop), a rate tax, a fixed tax and a
// withholding tax.
export function reference(): ReferenceData {
  return {
    shops: [
      { id: 's1', companyId: 'c1', name: 'Plateau', currencyCode: 'XOF', currencyName: 'FCFA' },
      { id: 's2', companyId: 'c1', name: 'Cocody', currencyCode: 'XOF', currencyName: 'FCFA' },
    ],
    treasuryAccounts: [],
    discounts: [
      { id: 'd10', title: 'Fidélité', code: 'FID10', type: 'percentage', value: 10, shopIds: [] },
      { id: 'd500', title: 'Bon', code: null, type: 'fixed_amount', value: 500, shopIds: [] },
      {
        id: 'dS2',
        title: 'Cocody seulement',
        code: 'COC',
        type: 'percentage',
        value: 5,
        shopIds: ['s2'],
      },
    ],
    taxes: [
      { id: 'tva', name: 'TVA', rate: 19.25, fixedAmount: null, isWithholding: false },
      { id: 'timbre', name: 'Timbre', rate: null, fixedAmount: 100, isWithholding: false },
      { id: 'airsi', name: 'AIRSI', rate: 5, fixedAmount: null, isWithholding: true },
    ],
  };
}
