import { platformConfig } from '../session';

interface HelpEnv {
  VITE_ORBEKA_HELP_URL?: string;
}

// The community chat invitation behind the "Aide" icon: a deployment setting.
export const HELP_URL =
  (import.meta.env as HelpEnv).VITE_ORBEKA_HELP_URL || `${platformConfig.appUrl}/help`;
