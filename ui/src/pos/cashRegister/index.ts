export { CashRegisterBar, CASH_PERMISSIONS, type CashRegisterBarProps } from './CashRegisterBar';
