// Query keys of the screens' reads of local rows, one family per entity. Every key starts with
// its entity's name, so that invalidating `queryKeys.entity(name)` after a sync reaches every
// list and every record of that entity, whatever screen asked for it.
export const queryKeys = {
  entity: (entity: string) => [entity] as const,
  list: (entity: string, params: Readonly<Record<string, unknown>> = {}) =>
    [entity, 'list', params] as const,
  record: (entity: string, id: string) => [entity, 'record', id] as const,
};
