export { CashRegisterBar, CASH_PERMISSIONS, type CashRegisterBarProps } from './CashRegisterBar';
export { useAdminRequest } from './useAdminRequest';
