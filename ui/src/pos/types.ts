// The till's shared records. The cart and its lines are stored as JSON (active carts and drafts),
// so their key names are a file format: rename nothing here without migrating stored carts.

export interface OptionChoice {
  id: string;
  name: string;
  priceAdjustment: number;
}

export interface OptionGroup {
  id: string;
  name: string;
  required: boolean;
  minChoices: number;
  maxChoices: number;
  options: OptionChoice[];
}

export interface ServiceProfessional {
  id: string;
  name: string;
}

export interface ServiceSettings {
  id: string;
  durationMinutes: number | null;
  bufferMinutes: number | null;
  professionals: ServiceProfessional[];
}

// One sellable row: a live variant of an active product, or a product that has no live variant.
export interface CatalogueItem {
  id: string;
  productId: string;
  variantId: string | null;
  companyId: string | null;
  productTitle: string;
  variantTitle: string;
  title: string;
  description: string | null;
  price: number;
  sku: string | null;
  barcode: string | null;
  imageSrc: string | null;
  followStock: boolean;
  stockQuantity: number | null;
  productType: string | null;
  menus: OptionGroup[];
  service: ServiceSettings | null;
}

export interface ProductGroup {
  productId: string;
  title: string;
  imageSrc: string | null;
  minPrice: number;
  followStock: boolean;
  stockQuantity: number | null;
  variants: CatalogueItem[];
}

export interface CatalogueCollection {
  id: string;
  title: string;
  parentId: string | null;
  imageUrl: string | null;
  productsCount: number;
}

// Where a line was added from, as reported in the usage events.
export type AddSource = 'tile' | 'search' | 'barcode';

export interface SelectedOption {
  menuId: string;
  menuName: string;
  optionId: string;
  optionName: string;
  priceAdjustment: number;
}

export interface BookedProfessional {
  userId: string;
  label: string;
  startDatetime: string | null;
}

// A line keeps every field of the row it came from. Its id is the row id for a plain line,
// "<row id>::<sorted option ids joined by +>" for a configured one, "<row id>::svc::<8 chars>"
// for a booked one: the catalogue row of any line is its id up to the first "::".
export interface CartLine extends CatalogueItem {
  quantity: number;
  selectedOptions?: SelectedOption[];
  professionals?: BookedProfessional[];
}

export interface CartCustomer {
  id: string;
  name: string;
  email: string | null;
  phone: string | null;
  firstName?: string | null;
  lastName?: string | null;
  companyName?: string | null;
  type?: string | null;
}

export interface Cart {
  shopId: string;
  customer: CartCustomer | null;
  // Newest line first.
  items: CartLine[];
  discountIds: string[];
  taxIds: string[];
  note: string;
}

export interface CartTotals {
  subtotal: number;
  discountTotal: number;
  taxTotal: number;
  total: number;
}

export interface Discount {
  id: string;
  title: string;
  code: string | null;
  type: string | null;
  value: number;
  // Empty: every shop.
  shopIds: string[];
}

export interface Tax {
  id: string;
  name: string;
  rate: number | null;
  fixedAmount: number | null;
  isWithholding: boolean;
}

export interface Shop {
  id: string;
  companyId: string;
  name: string;
  currencyCode: string;
  currencyName: string;
}

export interface TreasuryAccount {
  id: string;
  companyId: string;
  shopId: string | null;
  label: string;
  type: string;
  currencyCode: string | null;
}

export interface ReferenceData {
  shops: Shop[];
  treasuryAccounts: TreasuryAccount[];
  discounts: Discount[];
  taxes: Tax[];
}

export interface TillSettings {
  variables: Record<string, unknown> | null;
  settings: Record<string, unknown> | null;
  permissions: string[] | null;
}

export function newCart(shopId: string): Cart {
  return { shopId, customer: null, items: [], discountIds: [], taxIds: [], note: '' };
}

// The stock that bounds a catalogue row, or null when nothing does: a row that does not follow
// stock, or whose stock the platform does not give, sells without limit. The add, the tiles and
// the catalogue's order all read stock through this one rule.
export function trackedStock(row: {
  followStock: boolean;
  stockQuantity: number | null;
}): number | null {
  return row.followStock ? row.stockQuantity : null;
}

// The catalogue row a cart line was built from.
export function catalogueRowId(lineId: string): string {
  const cut = lineId.indexOf('::');
  return cut < 0 ? lineId : lineId.slice(0, cut);
}
