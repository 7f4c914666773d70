export {
  activeCartId,
  deleteDraft,
  listDrafts,
  loadActiveCart,
  restoreDraft,
  saveActiveCart,
  saveDraft,
  type RestoredDraft,
  type SavedDraft,
} from './draftStore';
export { draftAge } from './draftAge';
export { AUTOSAVE_DELAY_MS, useActiveCartAutosave } from './useActiveCartAutosave';
export { DraftStrip, type DraftStripProps } from './DraftStrip';
export { DRAFT_SAVED_MESSAGE, useDrafts, type UseDraftsOptions } from './useDrafts';
