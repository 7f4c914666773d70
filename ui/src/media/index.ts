export { assetUrl } from './assetUrl';
export { createProductMediaPass, createSerialPass } from './mediaPass';
export {
  cacheOneMedia,
  syncProductMedia,
  MEDIA_CACHE_UPDATED,
  MISSING_FILE,
  type MediaJob,
  type MediaPassContext,
} from './productMedia';
