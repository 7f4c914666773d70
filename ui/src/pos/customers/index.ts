export { CustomerSlot, CREATE_CUSTOMER_PERMISSION, type CustomerSlotProps } from './CustomerSlot';
export { CustomerPicker, type CustomerPickerProps } from './CustomerPicker';
export { NewCustomerDialog, type NewCustomerDialogProps } from './NewCustomerDialog';
export { createCustomer, rememberCustomers, searchRemoteCustomers } from './customerStore';
export { NO_ADDED_CUSTOMERS, withDiscovered, WALK_IN, type AddedCustomers } from './customerRules';
export { findCustomers, liveCustomerIds } from './customerSearch';
