import { useCallback, useState } from 'react';
import { errorText, invoke } from '../lib/bridge';
import { useSession } from '../session';

const warn = (what: string) => (e: unknown) =>
  console.warn(`[shell] ${what} failed: ${errorText(e)}`);

// Signing out from the user menu or the sidebar. A failing sign-out still lands on the login
// screen (the session state goes anonymous either way), so the failure is only noted.
// The web profile's cookies and HTTP cache go too, since the platform's pages were opened with
// the session's embed token in their address; local storage (device code, printer settings)
// belongs to the device and stays. Clearing is not awaited: it must never hold the sign-out.
export function useSignOut(): { signingOut: boolean; signOut: () => Promise<void> } {
  const session = useSession();
  const [signingOut, setSigningOut] = useState(false);
  const signOut = useCallback(async () => {
    setSigningOut(true);
    try {
      await session.signOut();
    } catch (e) {
      warn('sign-out')(e);
    } finally {
      invoke('app|clear_web_data').catch(warn('clearing web data'));
      setSigningOut(false);
    }
  }, [session]);
  return { signingOut, signOut };
}
