export { CataloguePane, VIEW_MODE_KEY, type CataloguePaneProps } from './CataloguePane';
export { CATALOGUE_FAILURE, SEARCH_DEBOUNCE_MS } from './useCatalogueRows';
export { findByBarcode, loadCatalogue, loadCollections, CATALOGUE_LIMIT } from './queries';
export {
  groupByProduct,
  initials,
  isSellable,
  parseMenus,
  parseService,
  rowQuantity,
  rowTitles,
  tileQuantity,
  tilesFor,
  tileState,
  LOW_STOCK_THRESHOLD,
  type Tile,
  type TileState,
} from './rules';
export { chipRows, chooseChip, keptSelection } from './chips';
