export { computeTotals } from './totals';
export {
  addLine,
  changeQuantity,
  STOCK_LIMIT_MESSAGE,
  type CartChange,
  type CartEvent,
  type LineCandidate,
  type StockPolicy,
} from './lines';
export {
  chooseOption,
  configuredLine,
  configuredUnitPrice,
  isChoiceValid,
  selectedOptions,
  type OptionChoices,
} from './options';
export { bookedLine, defaultServiceStart, professionalLabel } from './professionals';
export {
  discountEntry,
  matchesSearch,
  offeredDiscounts,
  taxEntry,
  toggleDiscount,
  toggleTax,
  type OfferEntry,
} from './offers';
export { CartPanel, CartOpenButton, type CartPanelProps } from './CartPanel';
export { DiscountPicker, TaxPicker } from './OfferPicker';
export { OptionDialog } from './OptionDialog';
export { ProfessionalDialog } from './ProfessionalDialog';
export { needsProfessional, useConfiguredAdd, type ConfiguredAddOptions } from './useConfiguredAdd';
