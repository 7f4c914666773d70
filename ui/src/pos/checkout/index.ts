export { PaymentDialog, type PaymentDialogProps } from './PaymentDialog';
export { finishSale, useFinishSale, RECEIPT_NOT_PRINTED, type FinishSaleDeps } from './finishSale';
export { createSale, nextOrderNumber, SALE_NOT_RECORDED, type RecordedSale } from './createSale';
export { saleReceipt } from './receipt';
export type { PaymentEntry } from './payment';
export type { SaleRequest } from './sale';
export { newUlid } from '../../data/ulid';
