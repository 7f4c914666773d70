import { describe, expect, it, vi } from 'vitest';
import { act, screen, waitFor } from '@testing-library/react';
import { renderWithShell, TEST_USER } from '../testing/shellHarness';
import { EmbeddedBackOffice } from './EmbeddedBackOffice';
import { frameAddress } from './embedFrame';

const ORIGIN = 'https://app.orbeka.test';

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function open(path: string, embedToken: () => unknown) {
  const shell = renderWithShell(<EmbeddedBackOffice />, {
    path,
    handlers: { auth_embed_token: embedToken },
  });
  act(() => shell.session.store.setAuthenticated(TEST_USER));
  const tokenRequests = () => shell.bridge.calls.filter((c) => c.name === 'auth_embed_token');
  const go = (to: string) => act(() => shell.navigate(to));
  return { ...shell, tokenRequests, go };
}

async function theFrame(): Promise<HTMLIFrameElement> {
  await waitFor(() => expect(document.querySelector('iframe')).not.toBeNull());
  return document.querySelector('iframe')!;
}

const heading = () => screen.getByRole('heading', { level: 1 }).textContent;
const subtitle = () =>
  screen.getByRole('heading', { level: 1 }).nextElementSibling?.textContent ?? null;

function fromFrame(data: unknown, source: MessageEventSource | null, origin = ORIGIN) {
  act(() => {
    window.dispatchEvent(new MessageEvent('message', { data, origin, source }));
  });
}

const token = () => ({ accessToken: 'emb-1', companyId: 'c-1' });

describe('embedded back office', () => {
  it('builds the frame address with shell, token and company id in that order', () => {
    expect(frameAddress(`${ORIGIN}/`, '/dashboard', 'a b&c', 'c-1')).toBe(
      `${ORIGIN}/dashboard?shell=embedded&token=a+b%26c&company_id=c-1`,
    );
  });

  it('loads the frame once and keeps it, hidden, across the till', async () => {
    const view = open('/dashboard', token);
    expect(screen.getByText('Chargement…')).toBeTruthy();
    const frame = await theFrame();
    expect(frame.getAttribute('src')).toBe(
      `${ORIGIN}/dashboard?shell=embedded&token=emb-1&company_id=c-1`,
    );
    expect(frame.title).toBe('Tableau de bord');

    view.go('/orders');
    const post = vi.spyOn(frame.contentWindow!, 'postMessage');
    view.go('/pos');
    expect(screen.queryByRole('navigation', { name: 'Navigation principale' })).toBeNull();
    expect(document.querySelector('iframe')).toBe(frame);
    view.go('/orders');
    expect(document.querySelector('iframe')).toBe(frame);
    expect(post).not.toHaveBeenCalled();
    expect(view.tokenRequests()).toHaveLength(1);
  });

  it('tells the frame where to go on a later page change and retitles the header', async () => {
    const view = open('/orders', token);
    const frame = await theFrame();
    const post = vi.spyOn(frame.contentWindow!, 'postMessage');
    view.go('/customers');
    expect(post.mock.calls).toEqual([
      [{ type: 'orbeka:embed:navigate', path: '/customers' }, ORIGIN],
    ]);
    expect(heading()).toBe('Clients');
    expect(view.tokenRequests()).toHaveLength(1);
  });

  it('takes title, subtitle and path from the framed page', async () => {
    const view = open('/orders', token);
    const frame = await theFrame();
    const post = vi.spyOn(frame.contentWindow!, 'postMessage');
    const page = (fields: object) =>
      fromFrame({ source: 'orbeka-embed', type: 'page', ...fields }, frame.contentWindow);

    page({ title: 'Commande #12', subtitle: 'Payée' });
    expect([heading(), subtitle()]).toEqual(['Commande #12', 'Payée']);
    page({ title: 'Commande #13' });
    expect([heading(), subtitle()]).toEqual(['Commande #13', null]);
    page({ title: '', subtitle: 'Brouillon' });
    expect([heading(), subtitle()]).toEqual(['Commande #13', 'Brouillon']);

    // The page moved by itself: the sidebar going there needs no message.
    page({ path: '/customers' });
    view.go('/customers');
    expect(post).not.toHaveBeenCalled();
    expect(view.path()).toBe('/customers');
  });

  it.each([
    ['another window', () => window as MessageEventSource, ORIGIN, { title: 'Piège' }],
    ['another origin', null, 'https://evil.test', { title: 'Piège' }],
    ['another shape', null, ORIGIN, { title: 'Piège', source: 'other' }],
  ])('ignores a page message from %s', async (_, source, origin, fields) => {
    open('/orders', token);
    const frame = await theFrame();
    fromFrame(
      { source: 'orbeka-embed', type: 'page', ...fields },
      source ? source() : frame.contentWindow,
      origin,
    );
    expect(heading()).toBe('Commandes');
  });

  it('says the session is missing on any failure, retries only on a new page, then frames it', async () => {
    let answer: () => unknown = () => {
      throw 'unauthorized';
    };
    const view = open('/dashboard', () => answer());
    expect(await screen.findByText('Session introuvable — reconnectez-vous.')).toBeTruthy();
    expect(screen.queryByText('unauthorized')).toBeNull();
    view.go('/dashboard');
    expect(view.tokenRequests()).toHaveLength(1);

    answer = () => ({ accessToken: 'emb-1' });
    view.go('/orders');
    await waitFor(() => expect(view.tokenRequests()).toHaveLength(2));
    expect(await screen.findByText('Session introuvable — reconnectez-vous.')).toBeTruthy();

    answer = token;
    view.go('/customers');
    expect((await theFrame()).getAttribute('src')).toContain('/customers?shell=embedded');
    expect(screen.queryByText('Session introuvable — reconnectez-vous.')).toBeNull();
  });

  it('drops a token answer that arrives after the route changed again', async () => {
    const first = deferred<unknown>();
    const second = deferred<unknown>();
    const answers = [first, second];
    const view = open('/orders', () => answers.shift()!.promise);
    view.go('/customers');
    await act(async () => first.resolve({ accessToken: 'late', companyId: 'c-1' }));
    expect(document.querySelector('iframe')).toBeNull();
    await act(async () => second.resolve({ accessToken: 'fresh', companyId: 'c-1' }));
    expect((await theFrame()).getAttribute('src')).toBe(
      `${ORIGIN}/customers?shell=embedded&token=fresh&company_id=c-1`,
    );
    expect(heading()).toBe('Clients');
  });
});
