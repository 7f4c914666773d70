// Every name the UI may call on the host, with its arguments and its answer, mirroring the
// host's command table. `invoke` takes its types from here, so a misspelt name or a missing
// argument fails the type check rather than reaching the host's refusal at run time.
// Answers the host builds from outside data (a user profile, an update record) stay `unknown`
// here and are narrowed by the module that reads them.

type NoArgs = Record<string, never>;
type SqlValue = string | number | null;
interface SqlArgs {
  db: string;
  query: string;
  values?: SqlValue[];
}

// A read's answer: the column names once, then each row as its values in that order. A repeated
// name appears once (the last column of that name), so a row becomes a record by assignment.
export interface SqlRows {
  columns: string[];
  rows: unknown[][];
}

export interface HostCalls {
  auth_login: {
    args: {
      params: {
        appUrl: string;
        apiUrl: string;
        clientId: string;
        redirectUri: string;
        scope: string;
      };
    };
    result: unknown;
  };
  auth_logout: { args: NoArgs; result: null };
  auth_restore: { args: { apiUrl: string }; result: unknown };
  auth_access_token: { args: NoArgs; result: string | null };
  auth_embed_token: { args: { apiUrl: string }; result: unknown };
  escpos_print_tcp: { args: { host: string; port: number; data: number[] }; result: null };
  escpos_print_cups: { args: { printer?: string | null; data: number[] }; result: null };
  list_system_printers: { args: NoArgs; result: string[] };
  bluetooth_print: { args: { deviceId: string; data: number[] }; result: null };
  bluetooth_list_printers: { args: NoArgs; result: unknown[] };
  print_html: { args: { html: string }; result: { printed: boolean } };
  serial_list_ports: { args: NoArgs; result: { name: string; description: string }[] };
  serial_print: { args: { port: string; data: number[] }; result: null };
  usb_list_printers: { args: NoArgs; result: { id: string; name: string }[] };
  usb_print: { args: { deviceId: string; data: number[] }; result: null };
  cache_remote_media: {
    args: { url: string };
    result: { localPath: string; mimeType: string; byteSize: number };
  };
  missing_cached_media: { args: { paths: string[] }; result: string[] };
  remove_cached_media: { args: { paths: string[] }; result: null };
  // The person chooses where in the host's save dialog; `saved` is false when cancelled.
  save_file: { args: { suggestedName: string; content: string }; result: { saved: boolean } };

  'sql|load': { args: { db: string }; result: string };
  'sql|execute': { args: SqlArgs; result: [number, number] };
  'sql|select': { args: SqlArgs; result: SqlRows };
  'sql|batch': {
    args: {
      db: string;
      statements: (
        { query: string; values?: SqlValue[] } | { query: string; rows: SqlValue[][] }
      )[];
    };
    result: [number, number][];
  };
  'sql|close': { args: { db?: string | null }; result: boolean };
  'sql|recovery': { args: { db: string }; result: unknown };

  'log|log': { args: { level: number; message: string }; result: null };
  'app|version': { args: NoArgs; result: string };
  'app|clear_web_data': { args: NoArgs; result: null };
  'window|set_title': { args: { title: string }; result: null };
  'window|is_fullscreen': { args: NoArgs; result: boolean };
  'window|set_fullscreen': { args: { value: boolean }; result: null };
  'process|exit': { args: { code?: number }; result: null };
  'process|restart': { args: NoArgs; result: null };
  'updater|check': { args: NoArgs; result: unknown };
  'updater|download_and_install': { args: { id: number }; result: null };
}

export type HostCallName = keyof HostCalls;
export type HostCallArgs<K extends HostCallName> = HostCalls[K]['args'];
export type HostCallResult<K extends HostCallName> = HostCalls[K]['result'];
