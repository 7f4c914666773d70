import type { AdminRequest } from '../../lib/adminRequest';
import type { LocalDatabase } from '../../data/localDatabase';
import type { CartCustomer } from '../types';
import type { AddedCustomers } from './customerRules';
import { CustomerPicker } from './CustomerPicker';
import { NewCustomerDialog } from './NewCustomerDialog';

export const CREATE_CUSTOMER_PERMISSION = 'customers.create';

export interface CustomerSlotProps {
  db: LocalDatabase;
  admin: AdminRequest;
  companyId: string | null;
  online: boolean;
  // Whether the platform answers: a new customer is said to be added "hors ligne" otherwise.
  reachable?: boolean;
  can(permission: string): boolean;
  added: AddedCustomers;
  selected: CartCustomer | null;
  onSelect(customer: CartCustomer | null): void;
  onDiscovered(customers: CartCustomer[]): void;
  onCreated(customer: CartCustomer): void;
  // The till owns this flag: while the dialog is open its scanner and Enter stay quiet.
  newCustomerOpen: boolean;
  onNewCustomerOpenChange(open: boolean): void;
  showMessage(text: string): void;
  syncNow(): void;
}

// The cart's customer line: the picker, and "Ajouter un client" for those allowed.
export function CustomerSlot(props: CustomerSlotProps) {
  const allowed = props.can(CREATE_CUSTOMER_PERMISSION);
  return (
    <div className="flex items-center gap-2">
      <div className="min-w-0 flex-1">
        <CustomerPicker
          db={props.db}
          admin={props.admin}
          companyId={props.companyId}
          online={props.online}
          added={props.added}
          selected={props.selected}
          onSelect={props.onSelect}
          onDiscovered={props.onDiscovered}
        />
      </div>
      {allowed && (
        <button
          type="button"
          aria-label="Ajouter un client"
          title="Ajouter un client"
          className="rounded-lg border border-slate-300 px-2.5 py-1.5 text-sm text-slate-700 hover:bg-slate-50"
          onClick={() => props.onNewCustomerOpenChange(true)}
        >
          +
        </button>
      )}
      {allowed && props.newCustomerOpen && props.companyId && (
        <NewCustomerDialog
          db={props.db}
          companyId={props.companyId}
          online={props.online && (props.reachable ?? true)}
          onClose={() => props.onNewCustomerOpenChange(false)}
          onCreated={props.onCreated}
          showMessage={props.showMessage}
          syncNow={props.syncNow}
        />
      )}
    </div>
  );
}
