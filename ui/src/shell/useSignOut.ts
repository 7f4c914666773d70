import { useCallback, useState } from 'react';
import { useSession } from '../session';

// Signing out from the user menu or the sidebar. A failing sign-out still lands on the login
// screen (the session state goes anonymous either way), so the failure is only noted.
export function useSignOut(): { signingOut: boolean; signOut: () => Promise<void> } {
  const session = useSession();
  const [signingOut, setSigningOut] = useState(false);
  const signOut = useCallback(async () => {
    setSigningOut(true);
    try {
      await session.signOut();
    } catch (e) {
      console.warn(`[shell] sign-out failed: ${typeof e === 'string' ? e : String(e)}`);
    } finally {
      setSigningOut(false);
    }
  }, [session]);
  return { signingOut, signOut };
}
