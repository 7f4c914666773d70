import { defineConfig, loadEnv, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { contentSecurityPolicy, parseFrameOrigins } from './src/lib/csp';
import { unsupportedCss } from './src/lib/engineCss';

// The host's web engine is Chromium 102: both the scripts and the style sheet are built for it.
const ENGINE = 'chrome102';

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

// Refuses a built style sheet holding CSS the engine would silently drop (see engineCss).
function engineCssCheck(): Plugin {
  return {
    name: 'orbeka-engine-css',
    apply: 'build',
    enforce: 'post',
    generateBundle(_options, bundle) {
      for (const file of Object.values(bundle)) {
        if (file.type !== 'asset' || !file.fileName.endsWith('.css')) continue;
        const found = unsupportedCss(String(file.source));
        if (found.length > 0)
          this.error(`${file.fileName} has CSS that ${ENGINE} cannot read:\n${found.join('\n')}`);
      }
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
      engineCssCheck(),
    ],
    // Lightning CSS lowers what it can for the engine (nesting, media ranges, colour fallbacks);
    // the check above refuses what it cannot, such as the translate property.
    css: { lightningcss: { targets: { chrome: 102 << 16 } } },
    base: '/',
    build: {
      outDir: 'dist',
      emptyOutDir: true,
      target: ENGINE,
      cssTarget: ENGINE,
      cssMinify: 'lightningcss',
      sourcemap: false,
    },
    server: { host: '127.0.0.1', port: 1420, strictPort: true },
    test: {
      environment: 'jsdom',
      setupFiles: ['./vitest.setup.ts'],
      include: ['src/**/*.test.{ts,tsx}'],
      restoreMocks: true,
    },
  };
});
