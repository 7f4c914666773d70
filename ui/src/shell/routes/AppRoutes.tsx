import { Navigate, useLocation } from 'react-router';
import { resolveRoute } from '../routes';
import { LoginScreen } from '../LoginScreen';
import { PosRoute, usePreloadTill } from './PosRoute';

// One guard for every path: the route table decides, the router only follows.
export function AppRoutes({ signedIn, version }: { signedIn: boolean; version: string }) {
  const { pathname } = useLocation();
  usePreloadTill(signedIn);
  const outcome = resolveRoute(pathname, signedIn);
  switch (outcome.kind) {
    case 'redirect':
      return <Navigate to={outcome.to} replace />;
    case 'login':
      return <LoginScreen version={version} />;
    case 'pos':
      return <PosRoute />;
    case 'backOffice':
      return null;
  }
}
