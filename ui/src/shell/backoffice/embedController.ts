import { backOfficePage } from '../routes';
import { frameAddress, navigateMessage, SESSION_LOST, type PageMessage } from './embedFrame';

export interface EmbedState {
  address: string | null;
  error: string | null;
  loading: boolean;
  title: string | null;
  subtitle: string | null;
}

interface EmbedControllerOptions {
  appUrl: string;
  getEmbedToken(): Promise<{ accessToken: string; companyId: string }>;
}

// Hands a message to the frame's window; the frame exists only once an address does.
export type PostToFrame = (message: unknown) => void;

export interface EmbedController {
  getState(): EmbedState;
  subscribe(listener: () => void): () => void;
  routeChanged(path: string, postToFrame: PostToFrame): void;
  pageMessage(message: PageMessage): void;
  dispose(): void;
}

const INITIAL: EmbedState = {
  address: null,
  error: null,
  loading: false,
  title: null,
  subtitle: null,
};

// The state of the one back-office frame. The token is fetched once for the life of the frame;
// after that, route changes only tell the frame where to go.
export function createEmbedController({
  appUrl,
  getEmbedToken,
}: EmbedControllerOptions): EmbedController {
  let state = INITIAL;
  let lastPath: string | null = null;
  // Only the latest token request counts; every route change and the end of the view move it on.
  let request = 0;
  const listeners = new Set<() => void>();
  const patch = (next: Partial<EmbedState>) => {
    state = { ...state, ...next };
    for (const listener of [...listeners]) listener();
  };

  const firstVisit = async (path: string, title: string) => {
    const id = ++request;
    patch({ error: null, loading: true });
    let address: string | null = null;
    try {
      const answer: unknown = await getEmbedToken();
      const { accessToken, companyId } = (answer ?? {}) as Record<string, unknown>;
      if (typeof accessToken === 'string' && typeof companyId === 'string')
        address = frameAddress(appUrl, path, accessToken, companyId);
    } catch {
      address = null;
    }
    if (id !== request) return;
    if (address === null) {
      // Whatever went wrong, the user can only sign in again.
      patch({ error: SESSION_LOST, loading: false });
      return;
    }
    lastPath = path;
    patch({ address, loading: false, title, subtitle: null });
  };

  return {
    getState: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    routeChanged(path, postToFrame) {
      const page = backOfficePage(path);
      if (state.address === null) {
        request++;
        if (page) void firstVisit(page.path, page.title);
        else if (state.loading) patch({ loading: false });
        return;
      }
      if (!page || page.path === lastPath) return;
      postToFrame(navigateMessage(page.path));
      lastPath = page.path;
      patch({ title: page.title, subtitle: null });
    },
    pageMessage(message) {
      if (message.path !== undefined) lastPath = message.path;
      patch({
        title: message.title ? message.title : state.title,
        subtitle: message.subtitle ?? null,
      });
    },
    // Drops a token answer still on its way; the view is going away.
    dispose() {
      request++;
    },
  };
}
