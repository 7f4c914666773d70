import { afterEach, describe, expect, it, vi } from 'vitest';
import { printFailureMessage, reportPrint } from './printMessages';

describe('printFailureMessage', () => {
  it.each([
    [
      'a host head with a system detail',
      'Connexion imprimante impossible: Connection refused',
      'Connexion imprimante impossible.',
    ],
    [
      'a host head with a nested detail',
      'Envoi Bluetooth impossible: délai dépassé: x',
      'Envoi Bluetooth impossible.',
    ],
    [
      'a whole French sentence with its own colon',
      'Appel refusé : seule l’interface de l’application peut utiliser le pont.',
      'Appel refusé : seule l’interface de l’application peut utiliser le pont.',
    ],
    [
      'a host sentence without detail',
      'Adresse imprimante introuvable.',
      'Adresse imprimante introuvable.',
    ],
    [
      'an error of the printing side',
      new Error('Aucune imprimante Bluetooth sélectionnée.'),
      'Aucune imprimante Bluetooth sélectionnée.',
    ],
    [
      'a programming error',
      new TypeError("Cannot read properties of undefined (reading 'x')"),
      "Impossible d'imprimer le reçu.",
    ],
    [
      'an English exception of the web view',
      new DOMException('Failed to execute', 'NetworkError'),
      "Impossible d'imprimer le reçu.",
    ],
    ['an empty text', '  ', "Impossible d'imprimer le reçu."],
    ['something else', { code: 5 }, "Impossible d'imprimer le reçu."],
  ])('shows %s as a French sentence', (_, error, shown) => {
    expect(printFailureMessage(error)).toBe(shown);
  });
});

describe('reportPrint', () => {
  afterEach(() => vi.restoreAllMocks());

  it.each([
    ['printed', () => Promise.resolve({ transport: 'network' }), []],
    [
      'dismissed',
      () => Promise.resolve({ transport: 'classic', cancelled: true }),
      ['Impression annulée.'],
    ],
    [
      'failed',
      () => Promise.reject('Connexion imprimante impossible: No route to host'),
      ['Connexion imprimante impossible.'],
    ],
  ])('tells the cashier only what did not print (%s)', async (outcome, printing, shown) => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const showMessage = vi.fn();
    await reportPrint(printing, 'receipt of #POS_A_1', showMessage);
    expect(showMessage.mock.calls.map(([text]) => text as string)).toEqual(shown);
    // The system's own words reach the log, never the screen.
    expect(log.mock.calls.join('\n').includes('No route to host')).toBe(outcome === 'failed');
  });
});
