import type { Dispatch, RefObject, SetStateAction } from 'react';
import type { LocalDatabase } from '../../data';
import type { AdminRequest } from '../../lib/adminRequest';
import { CartPanel, changeQuantity } from '../cart';
import { CustomerSlot, withDiscovered } from '../customers';
import { DraftStrip, type useDrafts } from '../drafts';
import type { AddedCustomers } from '../customers';
import type { Cart, CartTotals, ReferenceData } from '../types';
import type { PosReporter } from '../usageEvents';

type Drafts = ReturnType<typeof useDrafts>;

// The saved drafts above the cart (wide windows) or above the catalogue (narrow ones).
export function TillDraftBar({ drafts }: { drafts: Drafts }) {
  if (drafts.drafts.length === 0) return null;
  return (
    <div className="border-b border-l border-slate-200 bg-white px-3 py-2 lg:w-[360px] 2xl:w-[390px]">
      <DraftStrip
        drafts={drafts.drafts}
        onRestore={(d) => void drafts.restore(d)}
        onDelete={(d) => void drafts.remove(d)}
      />
    </div>
  );
}

export interface TillCartColumnProps {
  db: LocalDatabase | null;
  admin: AdminRequest;
  companyId: string;
  cart: Cart;
  // The cart as it is now, for a click that lands before the next render.
  cartRef: RefObject<Cart>;
  setCart: Dispatch<SetStateAction<Cart>>;
  totals: CartTotals;
  reference: ReferenceData;
  addedCustomers: AddedCustomers;
  setAddedCustomers: Dispatch<SetStateAction<AddedCustomers>>;
  currencyName: string;
  allowNegativeStock: boolean;
  drafts: Drafts;
  report: PosReporter;
  online: boolean;
  reachable: boolean;
  can(permission: string): boolean;
  checkoutDisabled: boolean;
  onCheckout(): void;
  newCustomerOpen: boolean;
  onNewCustomerOpenChange(open: boolean): void;
  showMessage(text: string): void;
  syncNow(): void;
  open: boolean;
  onClose(): void;
}

// The cart panel with its customer line, wired to the till's cart and lists.
export function TillCartColumn(props: TillCartColumnProps) {
  const { db, cart, setCart, reference, setAddedCustomers } = props;
  return (
    <CartPanel
      cart={cart}
      totals={props.totals}
      reference={reference}
      currencyName={props.currencyName}
      onChangeQuantity={(lineId, step) => {
        const change = changeQuantity(props.cartRef.current, lineId, step, {
          allowNegativeStock: props.allowNegativeStock,
        });
        setCart(change.cart);
        for (const e of change.events) props.report(e.name, e.props);
      }}
      onDiscountIds={(ids) => setCart((c) => ({ ...c, discountIds: ids }))}
      onTaxIds={(ids) => setCart((c) => ({ ...c, taxIds: ids }))}
      onSaveDraft={() => void props.drafts.saveCurrent()}
      onCheckout={props.onCheckout}
      checkoutDisabled={props.checkoutDisabled}
      customerSlot={
        db && (
          <CustomerSlot
            db={db}
            admin={props.admin}
            companyId={props.companyId || null}
            online={props.online}
            reachable={props.reachable}
            can={props.can}
            added={props.addedCustomers}
            selected={cart.customer}
            onSelect={(customer) => setCart((c) => ({ ...c, customer }))}
            onDiscovered={(found) =>
              setAddedCustomers((a) => ({ ...a, discovered: withDiscovered(a.discovered, found) }))
            }
            onCreated={(customer) => {
              setAddedCustomers((a) => ({ ...a, created: [customer, ...a.created] }));
              setCart((c) => ({ ...c, customer }));
            }}
            newCustomerOpen={props.newCustomerOpen}
            onNewCustomerOpenChange={props.onNewCustomerOpenChange}
            showMessage={props.showMessage}
            syncNow={props.syncNow}
          />
        )
      }
      open={props.open}
      onClose={props.onClose}
    />
  );
}
