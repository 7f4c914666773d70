import { hostLog } from '../lib/hostLog';

// What the till says about a receipt that did not print. The host's failures read
// "<French head>: <system detail>", the detail being whatever the system said, usually in
// English: the cashier gets the head as a sentence, the whole text goes to the log.

export const RECEIPT_NOT_PRINTED = "Impossible d'imprimer le reçu.";
export const PRINT_CANCELLED = 'Impression annulée.';

// "Head: detail" with no space before the colon; French sentences such as
// "Appel refusé : …" put one there and are shown whole.
const HOST_DETAIL = /^([^:]*[^\s:]): /;

// The printing side raises plain `Error`s with French sentences; a TypeError or a web view's
// DOMException speaks English and is left to the log.
function textOf(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error && error.name === 'Error') return error.message;
  return '';
}

export function printFailureMessage(error: unknown): string {
  const text = textOf(error).trim();
  if (text === '') return RECEIPT_NOT_PRINTED;
  const head = HOST_DETAIL.exec(text)?.[1];
  return head === undefined ? text : `${head}.`;
}

// Waits for a receipt's print and tells the cashier how it ended, when it did not print:
// a failure as a French sentence (its whole text in the log), a closed print dialog as
// "Impression annulée.". Never rejects.
export async function reportPrint(
  print: () => Promise<unknown>,
  what: string,
  showMessage: (text: string) => void,
): Promise<void> {
  try {
    const outcome = (await print()) as { cancelled?: boolean } | undefined;
    if (outcome?.cancelled) showMessage(PRINT_CANCELLED);
  } catch (e) {
    const line = `[printing] ${what} not printed: ${logText(e)}`;
    console.error(line);
    void hostLog('error', line);
    showMessage(printFailureMessage(e));
  }
}

function logText(e: unknown): string {
  return typeof e === 'string' ? e : e instanceof Error ? `${e.name}: ${e.message}` : String(e);
}
