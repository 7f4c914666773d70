export { assetUrl } from './assetUrl';
export { createProductMediaPass, createSerialPass } from './mediaPass';
export {
  cacheOneMedia,
  syncProductMedia,
  MISSING_FILE,
  type MediaJob,
  type MediaPassContext,
} from './productMedia';
