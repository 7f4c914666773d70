export { CustomerSlot, CREATE_CUSTOMER_PERMISSION, type CustomerSlotProps } from './CustomerSlot';
export { CustomerPicker, type CustomerPickerProps } from './CustomerPicker';
export { NewCustomerDialog, type NewCustomerDialogProps } from './NewCustomerDialog';
export { createCustomer, rememberCustomers, searchRemoteCustomers } from './customerStore';
export { filterCustomers, searchKeys, withDiscovered, WALK_IN } from './customerRules';
