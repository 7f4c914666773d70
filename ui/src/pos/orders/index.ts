export { OrderListDialog, type OrderListDialogProps } from './OrderListDialog';
export { listOrders, resendOrder, type OrderSummary, type ListOrdersOptions } from './listOrders';
export { reprintReceipt } from './display';
