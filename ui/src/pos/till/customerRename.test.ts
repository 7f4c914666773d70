import { describe, expect, it } from 'vitest';
import { newCart, type Cart, type CartCustomer } from '../types';
import { renamedCustomer } from './customerRename';

const person = (id: string): CartCustomer => ({ id, name: 'Awa', email: null, phone: null });
const cart = (shopId: string, customer: string | null): Cart => ({
  ...newCart(shopId),
  customer: customer ? person(customer) : null,
});
const known = (...ids: string[]) => new Set(ids);

describe('renamedCustomer', () => {
  it('takes the new id when the pushed customer is only known by it', () => {
    expect(renamedCustomer(cart('s1', 'local'), cart('s1', 'cus_9'), known('cus_9'))).toEqual({
      from: 'local',
      to: person('cus_9'),
    });
  });

  it.each([
    [
      'the customer on screen is still known',
      cart('s1', 'local'),
      cart('s1', 'cus_9'),
      ['local', 'cus_9'],
    ],
    ['the stored cart names an unknown customer', cart('s1', 'local'), cart('s1', 'cus_9'), []],
    ['the stored cart is of another shop', cart('s1', 'local'), cart('s2', 'cus_9'), ['cus_9']],
    ['nothing is stored', cart('s1', 'local'), null, ['cus_9']],
    ['the cart on screen has no customer', cart('s1', null), cart('s1', 'cus_9'), ['cus_9']],
  ])('changes nothing when %s', (_, shown, stored, ids) => {
    expect(renamedCustomer(shown, stored, known(...ids))).toBeNull();
  });
});
