// What a person does with the application, in words the tests and benchmarks share: sign in,
// sign out, read the sync badge, press its button. The till's words (scan, add a tile, pay,
// read the printer's bytes) join them as the till lands.
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import type { Frame, Page } from 'puppeteer-core';
import type { RunningApp } from './harness';
import { waitFor } from './harness';
import { control } from './platform';

export const pathname = (app: RunningApp) => new URL(app.page.url()).pathname;

export async function waitForPath(app: RunningApp, path: string, timeoutMs = 20_000) {
  await waitFor(() => pathname(app) === path, timeoutMs, `the page ${path}`);
}

// Clicks "Se connecter avec Orbeka" on the login screen; the scripted browser does the rest.
export async function pressSignIn(app: Pick<RunningApp, 'page'>) {
  const button = await app.page.waitForSelector(
    'xpath/.//button[contains(., "Se connecter avec Orbeka")]',
  );
  await button!.click();
}

// From the login screen to the dashboard, as `userId` when given (the platform's next login).
export async function signIn(app: RunningApp, userId?: string) {
  if (userId) await control('POST', 'login-as', { user_id: userId });
  await waitForPath(app, '/login');
  await pressSignIn(app);
  await waitForPath(app, '/dashboard', 30_000);
}

export async function signOut(app: RunningApp) {
  const button = await app.page.waitForSelector(
    'xpath/.//button[.//text()[normalize-space()="Déconnexion"]]',
  );
  await button!.click();
  await waitForPath(app, '/login');
}

// The sync badge's label: its text without the button's.
export function badge(app: RunningApp): Promise<string> {
  return app.page.evaluate(() => {
    const el = document.querySelector('[data-testid="sync-status"]');
    return el?.querySelector('span:not([aria-hidden])')?.textContent ?? '';
  });
}

export async function waitForBadge(
  app: RunningApp,
  label: RegExp,
  timeoutMs = 20_000,
): Promise<string> {
  let last = '';
  try {
    return await waitFor(
      async () => {
        last = await badge(app);
        return label.test(last) && last;
      },
      timeoutMs,
      `the badge to read ${label}`,
    );
  } catch (e) {
    throw new Error(`${(e as Error).message} (it reads "${last}")`);
  }
}

export async function pressSync(app: RunningApp) {
  const button = await app.page.waitForSelector(
    'xpath/.//*[@data-testid="sync-status"]//button[normalize-space()="Synchroniser"]',
  );
  await button!.click();
}

// The address under which the page sees a file of the media cache.
export function assetUrl(file: string): string {
  return `asset://localhost/${encodeURIComponent(file)}`;
}

// Whether an image at `url` shows in `where` (the UI's page or a frame).
export function imageLoads(where: Page | Frame, url: string): Promise<boolean> {
  return where.evaluate(
    (src) =>
      new Promise<boolean>((resolve) => {
        const img = new Image();
        img.onload = () => resolve(img.naturalWidth > 0);
        img.onerror = () => resolve(false);
        img.src = src;
      }),
    url,
  );
}

// The till's words.

export async function openTill(app: RunningApp) {
  const link = await app.page.waitForSelector('xpath/.//a[normalize-space()="Point de vente"]');
  await link!.click();
  await waitForPath(app, '/pos');
  await app.page.waitForSelector('[data-testid="till"]', { timeout: 20_000 });
}

// A keyboard-wedge scanner: the code key by key on the page itself, then Enter. The keys are
// dispatched inside the page at the scanner's pace: sent one by one over the debugging
// protocol, a loaded machine spaces them by more than any scanner would.
export async function scan(app: RunningApp, code: string, msPerKey = 10) {
  // All keys go out in one task, spaced by waiting on the clock rather than on timers: on a
  // busy machine a timer can fire late and stretch a scanner's 10 ms into a typist's pause,
  // while a scanner's keys, queued by the system, arrive together.
  await app.page.evaluate(
    (code, ms) => {
      (document.activeElement as HTMLElement | null)?.blur();
      const keys = [...code.split(''), 'Enter'];
      keys.forEach((key, i) => {
        if (i > 0) {
          const until = Date.now() + ms;
          while (Date.now() < until) {
            // the wedge reads Date.now() when each key arrives
          }
        }
        const init = { key, bubbles: true, cancelable: true };
        document.body.dispatchEvent(new KeyboardEvent('keydown', init));
        document.body.dispatchEvent(new KeyboardEvent('keyup', init));
      });
    },
    code,
    msPerKey,
  );
}

export function tillMessage(app: RunningApp): Promise<string> {
  return app.page.evaluate(
    () => document.querySelector('[data-testid="till-message"] span')?.textContent ?? '',
  );
}

export async function waitForTillMessage(app: RunningApp, text: string, timeoutMs = 10_000) {
  let last = '';
  try {
    await waitFor(async () => (last = await tillMessage(app)) === text, timeoutMs, `"${text}"`);
  } catch (e) {
    throw new Error(`${(e as Error).message} (the message bar reads "${last}")`);
  }
}

// The titles of the cart's lines, in cart order (each line has its "Augmenter" button).
export function cartLines(app: RunningApp): Promise<string[]> {
  return app.page.evaluate(() =>
    Array.from(document.querySelectorAll('button[aria-label^="Augmenter "]')).map((b) =>
      b.getAttribute('aria-label')!.slice('Augmenter '.length),
    ),
  );
}

// A tile on screen: a titled button of the catalogue pane that is not one of its toggles.
export function gridFilled(app: RunningApp): Promise<boolean> {
  return app.page.evaluate(() =>
    Array.from(document.querySelectorAll<HTMLButtonElement>('main button[title]')).some(
      (b) => !['Produits / variantes', 'Changer la taille de grille'].includes(b.title),
    ),
  );
}

// The shop the picker shows, or the header's text when there is none.
export function currentShop(app: RunningApp): Promise<string> {
  return app.page.evaluate(() => {
    const picker = document.querySelector('button[aria-label="Choisir une boutique"]');
    return picker?.querySelector('span')?.textContent ?? '';
  });
}

export async function shopChoices(app: RunningApp): Promise<string[]> {
  await (await app.page.waitForSelector('button[aria-label="Choisir une boutique"]'))!.click();
  const names = await app.page.evaluate(() =>
    Array.from(
      document.querySelectorAll('[role="listbox"] [role="option"] button span:first-child'),
    ).map((s) => s.textContent ?? ''),
  );
  await app.page.keyboard.press('Escape');
  return names;
}

export function openDialogs(app: RunningApp): Promise<string[]> {
  return app.page.evaluate(() =>
    Array.from(document.querySelectorAll('[role="dialog"]')).map(
      (d) => d.querySelector('h2')?.textContent ?? '',
    ),
  );
}

// Clicks the enabled button whose text is `text`, inside the open dialog when `inDialog`.
export async function pressButton(app: RunningApp, text: string, inDialog = false) {
  await waitFor(
    () =>
      app.page.evaluate(
        (text, inDialog) => {
          const scope = inDialog ? document.querySelector('[role="dialog"]') : document;
          const button = Array.from(scope?.querySelectorAll('button') ?? []).find(
            (b) => b.textContent?.trim() === text && !b.disabled,
          );
          button?.click();
          return button !== undefined;
        },
        text,
        inDialog,
      ),
    10_000,
    `an enabled button "${text}"`,
  );
}

// The titles of the catalogue's tiles drawn on screen, in grid order.
export function tileTitles(app: RunningApp): Promise<string[]> {
  return app.page.evaluate(() =>
    Array.from(document.querySelectorAll<HTMLElement>('button[data-tile-index]'))
      .sort((a, b) => Number(a.dataset.tileIndex) - Number(b.dataset.tileIndex))
      .map((b) => b.querySelector(':scope > span > span:first-child')?.textContent ?? ''),
  );
}

// Types `text` into the catalogue's search field (F1 selects what it held) and waits for the
// tiles to answer it.
export async function searchCatalogue(
  app: RunningApp,
  text: string,
  shown: (titles: string[]) => boolean,
) {
  await app.page.keyboard.press('F1');
  if (text) await app.page.keyboard.type(text);
  else await app.page.keyboard.press('Backspace');
  await waitFor(async () => shown(await tileTitles(app)), 10_000, `the tiles for "${text}"`);
  await app.page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
}

export interface CartLineView {
  title: string;
  // The professionals of a booked line, as the line shows them; '' for others.
  booked: string;
  amount: string;
  quantity: number;
}

// The cart's lines as the panel shows them, in cart order.
export function cartLineViews(app: RunningApp): Promise<CartLineView[]> {
  return app.page.evaluate(() =>
    Array.from(document.querySelectorAll('ul[aria-label="Lignes du panier"] > li')).map((li) => {
      const texts = Array.from(li.querySelectorAll(':scope > div:nth-child(2) > p')).map(
        (p) => p.textContent ?? '',
      );
      return {
        title: texts[0],
        booked: texts.length > 2 ? texts[1] : '',
        amount: texts[texts.length - 1],
        quantity: Number(li.querySelector('span.tabular-nums')?.textContent),
      };
    }),
  );
}

// The totals under the cart, label to amount, as shown.
export function cartTotals(app: RunningApp): Promise<Record<string, string>> {
  return app.page.evaluate(() => {
    const terms = Array.from(document.querySelectorAll('section[aria-label="Panier"] dl > *'));
    const shown: Record<string, string> = {};
    for (let i = 0; i + 1 < terms.length; i += 2)
      shown[terms[i].textContent ?? ''] = terms[i + 1].textContent ?? '';
    return shown;
  });
}

export async function chooseShop(app: RunningApp, name: string) {
  await (await app.page.waitForSelector('button[aria-label="Choisir une boutique"]'))!.click();
  await app.page.waitForSelector('[role="listbox"]');
  await app.page.evaluate((name) => {
    Array.from(document.querySelectorAll<HTMLButtonElement>('[role="listbox"] button'))
      .find((b) => b.querySelector('span')?.textContent === name)
      ?.click();
  }, name);
  await waitFor(async () => (await currentShop(app)) === name, 10_000, `the shop ${name}`);
}

// The saved drafts' buttons in the strip: each reads the draft's age, then its lines' titles.
export function draftStrip(app: RunningApp): Promise<{ age: string; titles: string }[]> {
  return app.page.evaluate(() =>
    Array.from(document.querySelectorAll('ul[aria-label="Brouillons"] > li')).map((li) => {
      const spans = li.querySelectorAll('button:first-child > span');
      return { age: spans[0]?.textContent ?? '', titles: spans[1]?.textContent ?? '' };
    }),
  );
}

// The sale's words.

// A query on the application's database file, as the sqlite3 shell prints its rows.
export function localSql(app: RunningApp, query: string): string {
  return execFileSync('sqlite3', [path.join(app.configDir, 'orbeka.db'), query], {
    encoding: 'utf8',
  }).trim();
}

// Clicks the first visible element matching `tag` whose text is `text`, once it exists and is
// enabled. An account's button reads its icon, then its label; a switch's label reads its
// title, then its description.
export async function clickText(app: RunningApp, tag: string, text: string) {
  await waitFor(
    () =>
      app.page.evaluate(
        (tag, text) => {
          const el = Array.from(document.querySelectorAll<HTMLElement>(tag)).find((e) => {
            const t = e.textContent?.replace(/\s+/g, ' ').trim() ?? '';
            return (
              (t === text ||
                (e.tagName === 'LABEL' && t.startsWith(text)) ||
                t.endsWith(`\u200b${text}`) ||
                (/^\p{Extended_Pictographic}/u.test(t) && t.endsWith(text))) &&
              e.offsetParent !== null
            );
          });
          if (!el || (el as HTMLButtonElement).disabled) return false;
          el.click();
          return true;
        },
        tag,
        text,
      ),
    15_000,
    `a ${tag} reading "${text}"`,
  ).catch(async (e: Error) => {
    const field = await app.page.evaluate(
      () => (document.querySelector('#payment-amount') as HTMLInputElement | null)?.value,
    );
    throw new Error(`${e.message} (amount field: ${JSON.stringify(field)})`);
  });
}

// Types into the payment dialog's amount field over what it holds.
export async function typeAmount(app: RunningApp, amount: string) {
  const field = await app.page.waitForSelector('#payment-amount');
  await field!.click();
  await field!.evaluate((el) => (el as HTMLInputElement).select());
  await app.page.keyboard.press('Backspace');
  // At a person's pace: a burst of keys in the dialog is taken for a scanner.
  await app.page.keyboard.type(amount, { delay: 120 });
}

export interface PaymentPart {
  account: string;
  // What the cashier types; the field's own figure (what is still due) when absent.
  amount?: string;
  // Keep the dialog open for another payment after this one.
  split?: boolean;
}

// "Encaisser", then each payment in turn; the last one presses "Terminer".
export async function pay(app: RunningApp, parts: PaymentPart[]) {
  await clickText(app, 'button', 'Encaisser');
  await app.page.waitForSelector('#payment-amount');
  for (const part of parts) {
    await clickText(app, '[role="radio"]', part.account);
    if (part.amount !== undefined) await typeAmount(app, part.amount);
    if (part.split) {
      await clickText(app, 'label', 'Continuer avec un autre moyen de paiement');
      await clickText(app, 'button', 'Ajouter un paiement');
    } else {
      await clickText(app, 'button', 'Terminer');
    }
  }
}

// The first text on the page that matches, once there is one.
export function textShown(app: RunningApp, pattern: RegExp, timeoutMs = 15_000): Promise<string> {
  return waitFor(
    () =>
      app.page.evaluate((source) => {
        const found = Array.from(document.querySelectorAll('body *'))
          .map((e) => e.textContent ?? '')
          .find((t) => new RegExp(source).test(t));
        return found ?? false;
      }, pattern.source),
    timeoutMs,
    `a text matching ${pattern}`,
  ) as Promise<string>;
}

// "Vente <reference> enregistrée." (online) or "… enregistrée hors ligne." in the message bar:
// the reference it names.
export async function saleMessage(app: RunningApp, reference: RegExp): Promise<string> {
  const message = await textShown(
    app,
    new RegExp(`^Vente ${reference.source} enregistrée( hors ligne)?\\.$`),
  );
  return message.replace(/^Vente | enregistrée( hors ligne)?\.$/g, '');
}

// "Liste des commandes" from the till's header, then the order named `reference` unfolded.
export async function unfoldOrder(app: RunningApp, reference: string) {
  if (!(await openDialogs(app)).includes('Liste des commandes')) {
    await clickText(app, 'button', 'Liste des commandes');
  }
  await waitFor(
    () =>
      app.page.evaluate((ref) => {
        const button = document.querySelector<HTMLButtonElement>(
          `li[data-order="${CSS.escape(ref)}"] > button`,
        );
        if (!button) return false;
        if (button.getAttribute('aria-expanded') !== 'true') button.click();
        return true;
      }, reference),
    15_000,
    `the order ${reference} in the list`,
  );
}

// The badges the order list shows beside an order's reference.
export function orderBadges(app: RunningApp, reference: string): Promise<string[]> {
  return app.page.evaluate(
    (ref) =>
      Array.from(
        document.querySelectorAll(
          `li[data-order="${CSS.escape(ref)}"] > button > span > span:first-child > span`,
        ),
      )
        .slice(1)
        .map((s) => s.textContent ?? ''),
    reference,
  );
}

// The screen's words: the window's size, and what a person sees of a dialog or a tile.

// Resizes the application's window as a person or the system would, then waits until the page
// has taken the new size.
export async function resizeWindow(app: RunningApp, width: number, height: number) {
  const ids = execFileSync(
    'xdotool',
    ['search', '--onlyvisible', '--pid', String(app.process.pid)],
    {
      encoding: 'utf8',
    },
  )
    .trim()
    .split('\n');
  for (const id of ids) execFileSync('xdotool', ['windowsize', id, String(width), String(height)]);
  await waitFor(
    () =>
      app.page.evaluate(
        (w, h) => window.innerWidth === w && window.innerHeight === h,
        width,
        height,
      ),
    10_000,
    `a ${width}×${height} window`,
  );
  // A frame for the layout and the grid's measure to follow.
  await new Promise((r) => setTimeout(r, 300));
}

// What keeps the open dialog (the last one opened) from being used where it is drawn: a card
// not wholly inside the window, a button whose centre is covered or off screen once scrolled
// into view within the card. Empty when all is well.
export function dialogLayoutFaults(app: RunningApp): Promise<string[]> {
  return app.page.evaluate(() => {
    const dialogs = document.querySelectorAll<HTMLElement>('[role="dialog"]');
    const dialog = dialogs[dialogs.length - 1];
    if (!dialog) return ['no dialog is open'];
    const faults: string[] = [];
    const inside = (r: DOMRect) =>
      r.left >= 0 && r.top >= 0 && r.right <= window.innerWidth && r.bottom <= window.innerHeight;
    const card = dialog.getBoundingClientRect();
    if (!inside(card))
      faults.push(
        `the card spans ${Math.round(card.left)},${Math.round(card.top)} to ${Math.round(card.right)},${Math.round(card.bottom)}`,
      );
    for (const button of Array.from(dialog.querySelectorAll<HTMLButtonElement>('button'))) {
      if (button.offsetParent === null) continue;
      const name = (button.getAttribute('aria-label') ?? button.textContent ?? '').trim();
      button.scrollIntoView({ block: 'nearest', inline: 'nearest' });
      const r = button.getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      if (!inside(r)) faults.push(`"${name}" lies outside the window`);
      else if (!hit || !button.contains(hit))
        faults.push(`"${name}" is covered by ${hit ? hit.tagName.toLowerCase() : 'nothing'}`);
    }
    return faults;
  });
}

// The form fields of the open dialog (or of the till's screen when `inDialog` is false) that a
// screen reader (and a test) cannot find by a label: no name at all, or one the engine could
// only guess from a placeholder or a tooltip.
export async function unnamedFields(app: RunningApp, inDialog = true): Promise<string[]> {
  // The fields shown, marked so that the protocol's own session finds them.
  const fields = await app.page.evaluate((inDialog) => {
    const dialogs = document.querySelectorAll('[role="dialog"]');
    const dialog = inDialog
      ? dialogs[dialogs.length - 1]
      : document.querySelector('[data-testid="till"]');
    if (!dialog) return null;
    const shown = Array.from(
      dialog.querySelectorAll<HTMLElement>('input:not([type="hidden"]), select, textarea'),
    ).filter((f) => f.offsetParent !== null);
    return shown.map((f, i) => {
      f.dataset.nameProbe = String(i);
      const placeholder = f.getAttribute('placeholder');
      return `${f.tagName.toLowerCase()}[${(f as HTMLInputElement).type}]${placeholder ? ` "${placeholder}"` : ''}`;
    });
  }, inDialog);
  if (fields === null) return ['nothing to look at'];
  const client = await app.page.createCDPSession();
  const faults: string[] = [];
  try {
    const { root } = (await client.send('DOM.getDocument', { depth: 0 })) as {
      root: { nodeId: number };
    };
    for (const [i, described] of fields.entries()) {
      const { nodeId } = (await client.send('DOM.querySelector', {
        nodeId: root.nodeId,
        selector: `[data-name-probe="${i}"]`,
      })) as { nodeId: number };
      const { nodes } = (await client.send('Accessibility.getPartialAXTree', {
        nodeId,
        fetchRelatives: false,
      })) as { nodes: AxNode[] };
      const name = nodes[0]?.name;
      // The source that gave the name: the first one with a value that nothing overrode.
      const source = name?.sources?.find((s) => s.value && !s.superseded);
      const guessed = source?.attribute === 'placeholder' || source?.attribute === 'title';
      if (!name?.value || guessed)
        faults.push(
          `${described} has ${name?.value ? `only the name "${name.value}"` : 'no name'}`,
        );
    }
  } finally {
    await client.detach();
    await app.page.evaluate(() =>
      document.querySelectorAll<HTMLElement>('[data-name-probe]').forEach((f) => {
        delete f.dataset.nameProbe;
      }),
    );
  }
  return faults;
}

interface AxNode {
  name?: {
    value?: string;
    sources?: { attribute?: string; type: string; value?: unknown; superseded?: boolean }[];
  };
}

// Tiles (in the open dialog when `inDialog`, else the catalogue's) whose content does not keep to
// the tile: a part drawn past its edge, a title over two lines, a price cut or wrapped.
export function tileOverflowFaults(app: RunningApp, inDialog = false): Promise<string[]> {
  return app.page.evaluate((inDialog) => {
    const scope = inDialog
      ? Array.from(document.querySelectorAll('[role="dialog"]')).pop()
      : document.querySelector('main');
    const faults: string[] = [];
    // A tile: its picture, then its title and price.
    const tiles = Array.from(scope?.querySelectorAll<HTMLElement>('button[title]') ?? []).filter(
      (b) => b.querySelector(':scope > div + span > span + span') !== null,
    );
    for (const tile of tiles) {
      const box = tile.getBoundingClientRect();
      const [title, price] = Array.from(
        tile.querySelector(':scope > div + span')!.children,
      ) as HTMLElement[];
      const name = title.textContent ?? '';
      for (const part of Array.from(tile.querySelectorAll<HTMLElement>('*'))) {
        const r = part.getBoundingClientRect();
        if (r.width === 0 && r.height === 0) continue;
        if (
          r.left < box.left - 0.5 ||
          r.top < box.top - 0.5 ||
          r.right > box.right + 0.5 ||
          r.bottom > box.bottom + 0.5
        ) {
          faults.push(`"${name}": "${part.textContent}" runs past the tile`);
          break;
        }
      }
      const lineHeight = parseFloat(getComputedStyle(title).lineHeight);
      if (title.getBoundingClientRect().height > 2 * lineHeight + 1)
        faults.push(`"${name}": the title takes more than two lines`);
      const priceLine = parseFloat(getComputedStyle(price).lineHeight);
      if (
        price.scrollWidth > price.clientWidth + 1 ||
        price.getBoundingClientRect().height > priceLine + 1
      )
        faults.push(`"${name}": the price "${price.textContent}" does not fit on one line`);
    }
    if (tiles.length === 0) faults.push('no tile is drawn');
    return faults;
  }, inDialog);
}

// Clicks the choice labelled `text` in the open dialog (a discount, a tax, an option…).
export async function tick(app: RunningApp, text: string) {
  await waitFor(
    () =>
      app.page.evaluate((text) => {
        const label = Array.from(document.querySelectorAll('[role="dialog"] label')).find((l) =>
          Array.from(l.querySelectorAll('span')).some((s) => s.textContent === text),
        );
        (label as HTMLElement | undefined)?.click();
        return label !== undefined;
      }, text),
    10_000,
    `a choice "${text}"`,
  );
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

// The soak's words: a cashier's actions at speed, each one checked or waited for, so that a
// long run of sales meets the till's real timing and not the test's.

// Clicks the first visible, enabled element matching `selector` whose text (spaces folded)
// satisfies `text`; false when there is none yet.
export function clickWhere(
  app: RunningApp,
  selector: string,
  text: string,
  mode: 'is' | 'starts' | 'ends',
) {
  return app.page.evaluate(
    (selector, text, mode) => {
      const el = Array.from(document.querySelectorAll<HTMLElement>(selector)).find((e) => {
        const t = e.textContent?.replace(/\s+/g, ' ').trim() ?? '';
        const hit =
          mode === 'is' ? t === text : mode === 'starts' ? t.startsWith(text) : t.endsWith(text);
        return hit && e.offsetParent !== null && !(e as HTMLButtonElement).disabled;
      });
      if (!el) return false;
      el.click();
      return true;
    },
    selector,
    text,
    mode,
  );
}

export async function clickMatching(
  app: RunningApp,
  selector: string,
  text: string,
  mode: 'is' | 'starts' | 'ends' = 'is',
) {
  await waitFor(
    () => clickWhere(app, selector, text, mode),
    15_000,
    `${selector} reading "${text}"`,
  );
}

export interface CartCounts {
  lines: { title: string; quantity: number }[];
}

export function cartCounts(app: RunningApp): Promise<CartCounts> {
  return app.page.evaluate(() => ({
    lines: Array.from(document.querySelectorAll('ul[aria-label="Lignes du panier"] > li')).map(
      (li) => ({
        title: li.querySelector('p[title]')?.getAttribute('title') ?? '',
        quantity: Number(li.querySelector('span.tabular-nums')?.textContent ?? '0'),
      }),
    ),
  }));
}

export const cartUnits = (c: CartCounts) => c.lines.reduce((n, l) => n + l.quantity, 0);

// A cart with nothing in it: no line, no discount, no tax (a cart that comes back after a kill
// keeps what the unfinished sale had).
export async function emptyCart(app: RunningApp) {
  await waitFor(
    async () => {
      const left = await app.page.evaluate(() => {
        const b = document.querySelector<HTMLButtonElement>(
          'ul[aria-label="Lignes du panier"] button[aria-label^="Supprimer "], ' +
            'ul[aria-label="Lignes du panier"] button[aria-label^="Diminuer "], ' +
            '[aria-label="Panier"] li button[aria-label^="Retirer "]',
        );
        b?.click();
        return b !== null;
      });
      if (!left) return true;
      await sleep(50);
      return false;
    },
    20_000,
    'an empty cart',
  );
}

// A group of the option dialog, as `pick` sees it: whether a choice is required, and how many
// options it offers.
export interface OptionGroup {
  required: boolean;
  count: number;
}

// In the open option dialog, ticks the options `pick` names ([group, option] pairs) and adds
// the line. Returns the names of the options ticked.
export async function chooseOptions(
  app: RunningApp,
  pick: (groups: OptionGroup[]) => [number, number][],
): Promise<string[]> {
  await app.page.waitForSelector('[role="dialog"] form fieldset', {
    timeout: 15_000,
  });
  const groups = await app.page.evaluate(() =>
    Array.from(document.querySelectorAll('[role="dialog"] form fieldset')).map((f) => ({
      required: !!f.querySelector('legend .text-red-600'),
      count: f.querySelectorAll('input').length,
    })),
  );
  const picks = pick(groups);
  await app.page.evaluate((picks) => {
    const sets = Array.from(document.querySelectorAll('[role="dialog"] form fieldset'));
    for (const [g, o] of picks) sets[g].querySelectorAll('input')[o].click();
  }, picks);
  const names = await app.page.evaluate((picks) => {
    const sets = Array.from(document.querySelectorAll('[role="dialog"] form fieldset'));
    return picks.map(
      ([g, o]) => sets[g].querySelectorAll('label')[o].querySelector('span')?.textContent ?? '',
    );
  }, picks);
  await clickMatching(app, '[role="dialog"] button[type="submit"]', 'Ajouter — ', 'starts');
  await app.page.waitForSelector('[role="dialog"] form fieldset', {
    hidden: true,
    timeout: 15_000,
  });
  return names;
}

// Opens a picker ("Ajouter une remise" / "Ajouter une taxe"), ticks `count` entries drawn from
// `seed` and closes it; the titles ticked.
export async function pickOffers(
  app: RunningApp,
  addLabel: string,
  count: number,
  seed: number,
): Promise<string[]> {
  await clickMatching(app, 'button', addLabel);
  await app.page.waitForSelector('[role="dialog"] input[type="checkbox"]', {
    timeout: 15_000,
  });
  const titles = await app.page.evaluate(
    (wanted, seed) => {
      const labels = Array.from(document.querySelectorAll('[role="dialog"] label')).filter((l) =>
        l.querySelector('input[type="checkbox"]'),
      );
      const chosen: string[] = [];
      let s = seed;
      while (chosen.length < Math.min(wanted, labels.length)) {
        s = (s * 1103515245 + 12345) % 2147483648;
        const label = labels[s % labels.length];
        const title = label.querySelector('span span')?.textContent ?? '';
        if (chosen.includes(title)) continue;
        (label.querySelector('input') as HTMLInputElement).click();
        chosen.push(title);
      }
      return chosen;
    },
    count,
    seed,
  );
  await clickMatching(app, '[role="dialog"] button', 'Terminer');
  await app.page.waitForSelector('[role="dialog"]', {
    hidden: true,
    timeout: 15_000,
  });
  return titles;
}

// Writes an amount into the payment dialog's field as React sees typed text.
export async function setAmount(app: RunningApp, amount: number) {
  await app.page.evaluate((text) => {
    const input = document.querySelector<HTMLInputElement>('#payment-amount')!;
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
    setter.call(input, text);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  }, String(amount));
  await waitFor(
    () =>
      app.page.evaluate(
        (t) => document.querySelector<HTMLInputElement>('#payment-amount')?.value === t,
        String(amount),
      ),
    5_000,
    'the amount typed',
  );
}

// The payment dialog's amount field, read as a number.
export const amountField = (app: RunningApp) =>
  app.page.evaluate(() => {
    const text = document.querySelector<HTMLInputElement>('#payment-amount')?.value ?? '';
    return Number(text.replace(/[\s\u202f\u00a0]/g, '').replace(',', '.'));
  });

export async function chooseAccount(app: RunningApp, label: string) {
  await clickMatching(app, '[role="radio"]', label, 'ends');
  await waitFor(
    () =>
      app.page.evaluate(
        (label) =>
          Array.from(document.querySelectorAll('[role="radio"]')).some(
            (r) =>
              r.getAttribute('aria-checked') === 'true' &&
              (r.textContent ?? '').trim().endsWith(label),
          ),
        label,
      ),
    5_000,
    `the account ${label} chosen`,
  );
}

export async function setSwitch(app: RunningApp, label: string, on: boolean) {
  await app.page.evaluate(
    (label, on) => {
      const input = Array.from(
        document.querySelectorAll<HTMLInputElement>('input[role="switch"]'),
      ).find((i) => i.closest('label')?.textContent?.includes(label));
      if (input && input.checked !== on) input.click();
    },
    label,
    on,
  );
}

// The reference of the sale the message bar says was recorded, if it says so now.
export async function saleShown(app: RunningApp): Promise<string | null> {
  const m = /^Vente (\S+) enregistrée(?: hors ligne)?\.$/.exec(await tillMessage(app));
  return m ? m[1] : null;
}

// Whether the payment dialog's "Terminer" can be pressed; presses it when `press`.
export function pressTerminer(app: RunningApp, press: boolean): Promise<boolean> {
  return app.page.evaluate((press) => {
    const button = Array.from(document.querySelectorAll('button')).find(
      (b) => b.textContent?.trim() === 'Terminer' && !b.disabled && b.offsetParent !== null,
    );
    if (button && press) button.click();
    return button !== undefined;
  }, press);
}

export async function closePayment(app: RunningApp) {
  if (!(await app.page.$('#payment-amount'))) return;
  await clickMatching(app, '[role="dialog"] button', 'Fermer');
  await app.page.waitForSelector('#payment-amount', {
    hidden: true,
    timeout: 10_000,
  });
}

export async function dismissMessage(app: RunningApp) {
  await app.page.evaluate(() =>
    document.querySelector<HTMLButtonElement>('button[aria-label="Fermer le message"]')?.click(),
  );
}

// Sets the value of a field as React sees typed text.
export async function typeInto(app: RunningApp, selector: string, label: string, text: string) {
  await waitFor(
    () =>
      app.page.evaluate(
        (selector, label, text) => {
          const input = Array.from(document.querySelectorAll(selector))
            .find((l) => l.textContent?.trim().startsWith(label))
            ?.querySelector('input');
          if (!input) return false;
          const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
          setter.call(input, text);
          input.dispatchEvent(new Event('input', { bubbles: true }));
          return input.value === text;
        },
        selector,
        label,
        text,
      ),
    10_000,
    `"${text}" in ${label}`,
  );
}

// Opens "Ajouter un client", names the customer and presses "Ajouter" (through `press` when
// given, to kill right after).
export async function addCustomer(app: RunningApp, name: string, press?: () => Promise<void>) {
  await waitFor(
    () =>
      app.page.evaluate(() => {
        const b = document.querySelector<HTMLButtonElement>(
          'button[aria-label="Ajouter un client"]',
        );
        if (!b || b.disabled || b.offsetParent === null) return false;
        b.click();
        return true;
      }),
    15_000,
    '"Ajouter un client"',
  );
  await typeInto(app, '[role="dialog"] label', 'Nom', name);
  if (press) await press();
  else await clickMatching(app, '[role="dialog"] button', 'Ajouter');
}

export const customerAdded = (app: RunningApp, name: string) =>
  tillMessage(app).then((t) => t === `${name} ajouté.` || t === `${name} ajouté hors ligne.`);

// The last sync error, as the badge's tooltip gives it.
export const syncError = (app: RunningApp) =>
  app.page.evaluate(
    () =>
      document.querySelector('[data-testid="sync-status"] span[title]')?.getAttribute('title') ??
      '',
  );

// The option dialog of a product with options, open.
export async function optionDialogOpen(app: RunningApp): Promise<boolean> {
  return (await app.page.$('[role="dialog"] form fieldset')) !== null;
}

// One more of the cart's line `title`, by its "Augmenter" button.
export async function increaseLine(app: RunningApp, title: string) {
  await app.page.evaluate((title) => {
    document
      .querySelector<HTMLButtonElement>(`button[aria-label="Augmenter ${CSS.escape(title)}"]`)
      ?.click();
  }, title);
}

// "Encaisser", once the payment dialog is open.
export async function openPaymentDialog(app: RunningApp) {
  await clickMatching(app, 'button', 'Encaisser');
  await app.page.waitForSelector('#payment-amount', { timeout: 15_000 });
}

// The payment dialog's accounts as their choices read (an icon, then the label).
export function paymentAccounts(app: RunningApp): Promise<string[]> {
  return app.page.evaluate(() =>
    Array.from(document.querySelectorAll('[role="radio"]')).map((r) =>
      (r.textContent ?? '').trim(),
    ),
  );
}

// Closes the notice a start shows above the screen when it replaced the store.
export async function closeStoreNotice(app: RunningApp) {
  await app.page.evaluate(() =>
    Array.from(document.querySelectorAll<HTMLButtonElement>('[role="alert"] button'))
      .find((b) => b.textContent?.trim() === 'Fermer')
      ?.click(),
  );
}
