import { defineConfig } from 'vitest/config';

// The build is embedded into the host and served from a table, so the output is fixed:
// index.html, one script, one style sheet and Q_logo.png, nothing inlined and nothing
// fetched from elsewhere. CMake passes --outDir to build into its own tree. The probe build
// (--mode probe) adds the files its frames load, as they are (src/probe/served).
export default defineConfig(({ mode }) => ({
  publicDir: mode === 'probe' ? 'src/probe/served' : false,
  esbuild: { jsx: 'automatic' },
  build: {
    target: 'es2022',
    sourcemap: false,
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: {
      output: {
        entryFileNames: 'assets/[name]-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        // The document names its icon /Q_logo.png, so the logo keeps its name at the root.
        assetFileNames: (asset) =>
          asset.names.includes('Q_logo.png') ? 'Q_logo.png' : 'assets/[name]-[hash][extname]',
      },
    },
  },
  server: { port: 5173, strictPort: true },
  test: {
    environment: 'happy-dom',
    // Tests never leave the page: a link the test DOM follows loads nothing and moves nowhere.
    environmentOptions: {
      happyDOM: {
        settings: {
          navigation: { disableMainFrameNavigation: true, disableChildPageNavigation: true, disableFallbackToSetURL: true },
        },
      },
    },
    setupFiles: ['src/test/setup.ts'],
  },
}));
