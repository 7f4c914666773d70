import type { AnalyticsClients, AnalyticsProperties } from './analytics';

export interface LocalAnalyticsRecord {
  kind: 'identify' | 'register' | 'group' | 'capture' | 'reset' | 'replay';
  name: string;
  properties: AnalyticsProperties;
}

const KEPT_RECORDS = 200;

// The analytics client used when no project is configured: keeps the latest records in memory
// for diagnostics and sends nothing anywhere.
export function createLocalAnalyticsClients(): AnalyticsClients & {
  records: LocalAnalyticsRecord[];
} {
  const records: LocalAnalyticsRecord[] = [];
  const keep = (record: LocalAnalyticsRecord) => {
    records.push(record);
    if (records.length > KEPT_RECORDS) records.splice(0, records.length - KEPT_RECORDS);
  };
  return {
    records,
    analytics: {
      identify: (id, properties) => keep({ kind: 'identify', name: id, properties }),
      register: (properties) => keep({ kind: 'register', name: '', properties }),
      group: (type, key, properties) => keep({ kind: 'group', name: `${type}:${key}`, properties }),
      capture: (event, properties) => keep({ kind: 'capture', name: event, properties }),
      reset: () => keep({ kind: 'reset', name: '', properties: {} }),
    },
    startReplay() {
      keep({ kind: 'replay', name: 'start', properties: {} });
      return {
        setUser: (user) => keep({ kind: 'replay', name: 'user', properties: { user } }),
        stop: () => keep({ kind: 'replay', name: 'stop', properties: {} }),
      };
    },
  };
}
