import { isObject, text, type Snapshot } from './convert';

export interface ImageRef {
  image_url: string | null;
  image_fallback_url: string | null;
  image_version: string | null;
}

const THUMBNAIL_KEYS = ['thumb', 'thumbnail', 'micro', 'webp', 'preview_url'];
const FULL_SIZE_KEYS = ['url', 'link', 'original_url', 'src'];
const SINGLE_MEDIA_KEYS = ['preview_image', 'previewImage', 'media', 'image'];

const present = (value: unknown) => value !== undefined && value !== null;

function firstUrl(entry: Snapshot, keys: string[]): string | null {
  for (const key of keys) {
    const value = entry[key];
    if (typeof value === 'string' && value.trim() !== '') return value.trim();
  }
  return null;
}

function mediaEntry(owner: Snapshot): unknown {
  const medias = owner.medias;
  if (Array.isArray(medias) && medias.length > 0) return medias[0];
  for (const key of SINGLE_MEDIA_KEYS) if (present(owner[key])) return owner[key];
  return undefined;
}

// The picture of a product or a variant. The platform has sent media in several shapes over
// time; the thumbnail is preferred and the full-size file kept as the fallback that the media
// cache fetches when the thumbnail is missing on the media server.
export function imageOf(owner: Snapshot): ImageRef {
  const entry = mediaEntry(owner);
  let url: string | null = null;
  let fallback: string | null = null;
  if (typeof entry === 'string') {
    url = entry.trim() || null;
  } else if (isObject(entry)) {
    const thumbnail = firstUrl(entry, THUMBNAIL_KEYS);
    const fullSize = firstUrl(entry, FULL_SIZE_KEYS);
    url = thumbnail ?? fullSize;
    fallback = fullSize !== null && fullSize !== thumbnail ? fullSize : null;
  }
  const versionSources = isObject(entry)
    ? [entry.updated_at, entry.updatedAt, entry.id, owner.updated_at, owner.updatedAt]
    : [owner.updated_at, owner.updatedAt];
  const version = versionSources.find(present);
  return { image_url: url, image_fallback_url: fallback, image_version: text(version) };
}
