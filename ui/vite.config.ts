import { defineConfig, loadEnv, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { contentSecurityPolicy, parseFrameOrigins } from './src/lib/csp';

// The content security policy lives in index.html as a meta tag: the host's custom scheme
// cannot attach response headers. It is built from the same platform settings as the code.
function cspMeta(appUrl: string, frameOrigins: string[]): Plugin {
  return {
    name: 'orbeka-csp',
    transformIndexHtml(html) {
      return html.replace('%ORBEKA_CSP%', contentSecurityPolicy(appUrl, frameOrigins));
    },
  };
}

export default defineConfig(({ mode }) => {
  const env = loadEnv(mode, process.cwd(), 'VITE_');
  const appUrl = env.VITE_ORBEKA_APP_URL || 'http://127.0.0.1:3110';
  return {
    plugins: [
      react(),
      tailwindcss(),
      cspMeta(appUrl, parseFrameOrigins(env.VITE_ORBEKA_FRAME_ORIGINS)),
    ],
    base: '/',
    build: { outDir: 'dist', emptyOutDir: true, target: 'chrome102', sourcemap: false },
    server: { host: '127.0.0.1', port: 1420, strictPort: true },
    test: {
      environment: 'jsdom',
      setupFiles: ['./vitest.setup.ts'],
      include: ['src/**/*.test.{ts,tsx}'],
      restoreMocks: true,
    },
  };
});
